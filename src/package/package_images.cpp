#include "package/package_images.h"

namespace quillark::package {

namespace {

QString command_of(ImageRole role)
{
    switch (role) {
    case ImageRole::System:
        return IMAGE_COMMAND_SYS_IMG;
    case ImageRole::System2:
        return IMAGE_COMMAND_SYS_IMG_2;
    case ImageRole::User:
        return IMAGE_COMMAND_USER_APP;
    case ImageRole::NetworkInfo:
        return IMAGE_COMMAND_NETWORK_INFO;
    case ImageRole::Merged:
        break;
    }
    return {};
}

} // namespace

ProgrammingList package_update_list(const VerifiedPackage& package)
{
    ProgrammingList list;
    for (const ImageRole role :
        { ImageRole::System, ImageRole::System2, ImageRole::User, ImageRole::NetworkInfo }) {
        if (const PackageImage* image = package.image(role))
            list.push_back({ command_of(role), image->entry.file, image_stream(image->bytes) });
    }
    if (const PackageImage* merged = package.image(ImageRole::Merged))
        append_merged_parts(merged->entry.file, merged->bytes, list);
    return list;
}

} // namespace quillark::package
