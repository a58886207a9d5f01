// The udev rule must cover every USB identity of the device catalogue, with both the access tag
// and the ModemManager exclusion, and nothing else: a device added to the catalogue without a
// rule would be unreachable for a normal user, and one probed by ModemManager while its
// bootloader is being programmed.
#include "link/tarvexa_usb_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Id = std::pair<std::string, std::string>; // vendor, product as udev compares them

std::string hex4(quint16 v)
{
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

struct RuleLine {
    Id id;
    std::string text;
};

std::vector<RuleLine> rule_lines()
{
    std::ifstream in(UDEV_RULE_FILE);
    EXPECT_TRUE(in) << "cannot read " << UDEV_RULE_FILE;
    static const std::regex vendor(R"re(ATTRS\{idVendor\}=="([^"]*)")re");
    static const std::regex product(R"re(ATTRS\{idProduct\}=="([^"]*)")re");
    std::vector<RuleLine> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::smatch v, p;
        const bool hasVendor = std::regex_search(line, v, vendor);
        const bool hasProduct = std::regex_search(line, p, product);
        EXPECT_EQ(hasVendor, hasProduct) << "a rule matches only half an identity: " << line;
        if (hasVendor && hasProduct)
            lines.push_back({ { v[1].str(), p[1].str() }, line });
    }
    return lines;
}

} // namespace

TEST(UdevRule, CoversExactlyTheCatalogue)
{
    std::set<Id> catalogue;
    for (const auto& dev : quillark::ALL_DEVICES)
        if (dev.VID && dev.PID)
            catalogue.insert({ hex4(*dev.VID), hex4(*dev.PID) });
    ASSERT_FALSE(catalogue.empty());

    std::set<Id> rules;
    for (const auto& line : rule_lines())
        EXPECT_TRUE(rules.insert(line.id).second) << "identity listed twice: " << line.text;
    EXPECT_EQ(rules, catalogue);
}

TEST(UdevRule, EveryDeviceGetsSeatAccessAndIsHiddenFromModemManager)
{
    // uaccess takes effect only in rules read before 73-seat-late.rules.
    const std::string path = UDEV_RULE_FILE;
    EXPECT_LT(path.substr(path.rfind('/') + 1), "73-seat-late.rules");
    for (const auto& line : rule_lines()) {
        // sysfs writes lower-case hexadecimal; "2FE3" would never match.
        EXPECT_TRUE(std::regex_match(line.id.first, std::regex("[0-9a-f]{4}"))) << line.text;
        EXPECT_TRUE(std::regex_match(line.id.second, std::regex("[0-9a-f]{4}"))) << line.text;
        EXPECT_NE(line.text.find(R"(TAG+="uaccess")"), std::string::npos) << line.text;
        EXPECT_NE(line.text.find(R"(ENV{ID_MM_DEVICE_IGNORE}="1")"), std::string::npos) << line.text;
    }
}
