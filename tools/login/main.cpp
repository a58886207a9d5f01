// quillark-login: signs in to the maker's cloud services from a terminal, keeping the refresh
// token in the token cache, and optionally fetches a released file with the identity token.
// No token is ever printed.
#include "cloud/tarvexa_auth.h"
#include "cloud/tarvexa_download.h"
#include "common/command_line.h"
#include "common/logging.h"
#include "common/terminal_text.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>

using namespace quillark;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    install_log_handler();

    CLI::App cli { "Sign in to the Tarvexa cloud services", "quillark-login" };
    bool no_terminal = false;
    bool logout = false;
    std::string release_file;
    std::string output;
    cli.add_flag("--no-terminal", no_terminal, "Only use the cached login; never prompt");
    cli.add_flag("--logout", logout, "Remove the cached login and exit");
    auto* release_opt = cli.add_option("--release-file", release_file, "Key of a released file to download");
    cli.add_option("-o,--output", output, "Where to write the released file")->needs(release_opt);
    release_opt->needs(cli.get_option("--output"));
    cli.set_version_flag("--version", std::string("quillark-login ") + QUILLARK_VERSION);
    if (const auto status = parse_command_line(cli, argc, argv))
        return *status;

    try {
        if (logout) {
            tarvexa_auth::clear_cached_token();
            std::fputs("Signed out.\n", stdout);
            return 0;
        }

        tarvexa_auth::LoginResult result;
        if (no_terminal) {
            auto cached = tarvexa_auth::auth_no_terminal();
            if (!cached) {
                std::fputs("Not signed in: no usable cached login.\n", stderr);
                return 1;
            }
            result = *cached;
        } else {
            result = tarvexa_auth::auth();
        }

        std::string lifetime = "unknown";
        if (auto it = result.find("ExpiresIn"); it != result.end() && it->is_number())
            lifetime = it->dump();
        std::printf("Signed in; the tokens are valid for %s s.\n", lifetime.c_str());

        if (!release_file.empty()) {
            const auto id = result.find("IdToken");
            if (id == result.end() || !id->is_string())
                throw std::runtime_error("The login result has no identity token");
            const QString url = tarvexa_download::get_download_url(
                QString::fromStdString(id->get<std::string>()), QString::fromStdString(release_file));
            tarvexa_download::download_file(url, QString::fromStdString(output));
            std::printf("Downloaded %s to %s\n", release_file.c_str(), output.c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        // The text may carry what a server sent (the identity provider's message): data, never
        // commands for the terminal.
        std::fprintf(stderr, "%s\n", visible_controls(QString::fromUtf8(e.what())).toUtf8().constData());
        return 1;
    }
}
