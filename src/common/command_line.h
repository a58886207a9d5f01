#pragma once
// Reading a command line the way the command-line programs share: --help prints the help and
// --version the version, both ending the program with 0; a usage error prints three lines to
// standard error and ends it with 2:
//
//   PROGRAM: what was wrong
//   Usage: PROGRAM [OPTIONS] ...
//   Run with --help for more information.
//
// An unknown option is named as such before anything else is checked, so a stray option is
// never reported as some required option that is missing.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace quillark {

inline constexpr int EXIT_USAGE_ERROR = 2;

// The name the program was started by (its file name, without the directory), so that help and
// errors say "quillark-updater" where it is installed so and "updater" in the build tree.
inline std::string invoked_name(int argc, char** argv, const std::string& fallback)
{
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0')
        return fallback;
    const std::string path = argv[0];
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? fallback : name;
}

// The three lines of a usage error, for errors a program finds itself after parsing (an
// option value it checks on its own).
inline int usage_error(const CLI::App& app, const std::string& what)
{
    // The program's own formatter where it has one, so the line reads as in its --help.
    const auto* formatter = dynamic_cast<const CLI::Formatter*>(app.get_formatter().get());
    std::string usage = formatter ? formatter->make_usage(&app, app.get_name())
                                  : CLI::Formatter().make_usage(&app, app.get_name());
    if (!usage.empty() && usage.back() != '\n')
        usage += '\n';
    std::cerr << app.get_name() << ": " << what << '\n'
              << usage << "Run with --help for more information." << std::endl;
    return EXIT_USAGE_ERROR;
}

// A value that must be a decimal integer (an optional sign, then digits; blanks around it are
// allowed, and so is an empty value where the option has a default for it).
inline CLI::Validator decimal_number()
{
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::size_t b = value.find_first_not_of(" \t");
            std::size_t e = value.find_last_not_of(" \t");
            if (b == std::string::npos)
                return std::string();
            if (value[b] == '+' || value[b] == '-')
                ++b;
            bool digits = b <= e;
            for (std::size_t i = b; digits && i <= e; ++i)
                digits = value[i] >= '0' && value[i] <= '9';
            return digits ? std::string() : "\"" + value + "\" is not a decimal number";
        },
        "");
}

namespace detail {

// What a parse error says, for a person: CLI11's texts, except the unexpected arguments, which
// are named one by one as unknown options or unexpected arguments.
inline std::string usage_error_text(const CLI::App& app, const CLI::ParseError& e)
{
    if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr)
        return e.what();
    const std::vector<std::string> extras = app.remaining();
    if (extras.empty())
        return e.what();
    const std::string& first = extras.front();
    if (first.size() > 1 && first[0] == '-')
        return "unknown option " + first;
    return "unexpected argument " + first;
}

// Required options are checked after everything else has been read: CLI11 checks them before
// the unknown arguments, which would report `--bogus` as "--log is required".
class RequiredLater {
public:
    explicit RequiredLater(CLI::App& app)
    {
        for (CLI::Option* opt : app.get_options())
            if (opt->get_required()) {
                m_options.push_back(opt);
                opt->required(false);
            }
    }
    ~RequiredLater() { restore(); }
    void restore()
    {
        for (CLI::Option* opt : m_options)
            opt->required(true);
        m_options.clear();
    }
    void check() const
    {
        for (const CLI::Option* opt : m_options)
            if (opt->count() == 0)
                throw CLI::RequiredError(opt->get_name());
    }

private:
    std::vector<CLI::Option*> m_options;
};

} // namespace detail

// The same for a parse error caught by the program itself.
inline int usage_error(const CLI::App& app, const CLI::ParseError& e)
{
    return usage_error(app, detail::usage_error_text(app, e));
}

// Empty when the program goes on; otherwise the status to end it with.
inline std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv)
{
    detail::RequiredLater required(app);
    try {
        app.parse(argc, argv);
        required.check();
    } catch (const CLI::CallForHelp& e) {
        required.restore(); // so the help marks them
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        required.restore();
        return usage_error(app, e);
    }
    return std::nullopt;
}

} // namespace quillark
