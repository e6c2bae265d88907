/*
 * Generates zdv's reference texts from the command table. For the manual, synopsis and
 * optionsSection build roff text, and withSection puts it under the headings of an existing page.
 * For bash, commandCompletion makes one case branch per subcommand, and bashCompletion sets these
 * between fixed pieces of script. Both follow the table's order, so reordering the table changes
 * the output.
 */
#include "cli/Reference.h"

#include "cli/CommandTable.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace cli
{

namespace
{
// Text as roff prints it: backslashes and dashes escaped, no line taken for a request.
std::string roff(const std::string& text)
{
    // A line that starts with a dot or an apostrophe is a request to roff. The zero-width \& in
    // front makes it plain text.
    std::string escaped = text.starts_with('.') || text.starts_with('\'') ? "\\&" : "";
    for (const char c : text)
        escaped += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

std::string joined(const std::vector<std::string>& words, const std::string& separator)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

// An option in the synopsis: its name in bold, its value in italics or its choices
// in bold, in brackets unless required.
std::string synopsisOption(const Option& option)
{
    const std::string name = roff(option.name);
    // The two-letter macros alternate fonts and join their arguments without spaces, so `.RB [
    // \-\-open ]` prints "[--open]" with only the name in bold.
    if (!option.takesValue())
        return option.required ? ".B " + name + "\n" : ".RB [ " + name + " ]\n";
    const std::string head = option.required ? ".B " + name + "\n" : ".RB [ " + name + "\n";
    const std::string close = option.required ? "\n" : " ]\n";
    if (option.kind == ValueKind::Choice) {
        std::vector<std::string> choices;
        for (const std::string& choice : option.choices)
            choices.push_back(roff(choice));
        // The bars and the closing bracket fall on the roman turns of .BR: `a | b ]` prints "a|b]"
        // with a and b in bold. The line break after the option's name supplies the space before
        // the choices.
        return head + ".BR " + joined(choices, " | ") + close;
    }
    return head + (option.required ? ".I " : ".IR ") + option.valueName + close;
}

std::string synopsis()
{
    std::string text;
    for (const Command& command : commands()) {
        if (!text.empty())
            text += ".br\n";
        text += ".B zdv " + roff(command.name) + "\n";
        if (command.operands == Operands::One)
            text += ".I " + command.operandName + "\n";
        // The \& after the dots keeps roff from taking them for the end of a sentence and widening
        // the space that follows.
        if (command.operands == Operands::Many)
            text += ".IR " + command.operandName + " ...\\&\n";
        for (const Option& option : command.options)
            text += synopsisOption(option);
    }
    return text + R"(.br
.B zdv
.BR \-\-help " | " \-\-version
)";
}

std::string optionsSection()
{
    std::string text;
    for (const Command& command : commands()) {
        // The full stop is added first, so there is a first character to capitalise even if the
        // summary is empty. The cast matters because toupper is undefined for negative char
        // values.
        std::string sentence = command.summary + ".";
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        text += ".SS zdv " + roff(command.name) + "\n" + roff(sentence) + "\n";
        for (const Option& option : command.options) {
            text += ".TP\n";
            // The quoted value begins with a space because .BI would otherwise set it directly
            // against the option's name.
            text += option.takesValue() ? ".BI " + roff(option.name) + " \" " + option.valueName + "\"\n"
                                        : ".B " + roff(option.name) + "\n";
            text += roff(option.help) + "\n";
        }
    }
    return text;
}

std::vector<std::string> lines(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> found;
    for (std::string line; std::getline(stream, line);)
        found.push_back(line);
    return found;
}

// The page with the body of the section under that heading replaced.
std::string withSection(const std::string& page, const std::string& heading, const std::string& body)
{
    std::string text;
    bool found = false;
    bool skipping = false;
    for (const std::string& line : lines(page)) {
        // Tested before the heading is compared, so the next section's heading ends the skipping
        // and is itself kept. Subsections (.SS) do not end it and go with the old body.
        if (skipping && line.starts_with(".SH "))
            skipping = false;
        if (skipping)
            continue;
        text += line + "\n";
        // The heading must match to the letter; one written with quotes or a trailing space is not
        // found.
        if (line == ".SH " + heading) {
            text += body;
            found = true;
            skipping = true;
        }
    }
    if (!found)
        throw std::runtime_error("the manual page has no \".SH " + heading + "\"");
    return text;
}

// What the shell offers after an option that takes a value, as a command; an option
// that takes anything offers nothing.
std::string valueWords(const Option& option)
{
    // Each command prints the candidates that begin with the word being typed, one per line, as
    // mapfile reads them in the script.
    switch (option.kind) {
    case ValueKind::Choice:
        return "compgen -W \"" + joined(option.choices, " ") + "\" -- \"$cur\"";
    case ValueKind::Adapter:
        return "_zdv_adapters \"$cur\"";
    case ValueKind::Folder:
        return "compgen -d -- \"$cur\"";
    case ValueKind::File:
        return "compgen -f -- \"$cur\"";
    case ValueKind::Flag:
    case ValueKind::Text:
        break;
    }
    return "";
}

// One subcommand's case: the values after its options, else its options.
std::string commandCompletion(const Command& command)
{
    std::string valueCases;
    std::vector<std::string> names;
    std::vector<std::string> takingAnything;
    for (const Option& option : command.options) {
        names.push_back(option.name);
        // A flag gets no branch: the word after it is not its value, so the subcommand's options
        // are offered there.
        if (const std::string words = valueWords(option); !words.empty())
            valueCases += "        " + option.name + ") mapfile -t COMPREPLY < <(" + words + "); return ;;\n";
        else if (option.kind == ValueKind::Text)
            takingAnything.push_back(option.name);
    }
    // These options return with COMPREPLY empty. Without the branch, the shell would offer option
    // names where a free value is expected.
    if (!takingAnything.empty())
        valueCases += "        " + joined(takingAnything, " | ") + ") return ;;\n";
    std::string text = "    " + command.name + ")\n";
    if (!valueCases.empty())
        text += "      case $prev in\n" + valueCases + "      esac\n";
    return text + "      options=\"" + joined(names, " ") + "\" ;;\n";
}
} // namespace

std::string withTableSections(const std::string& manualPage)
{
    // The second replacement works on the result of the first; a page that lacks either heading
    // throws and yields no text.
    return withSection(withSection(manualPage, "SYNOPSIS", synopsis()), "OPTIONS", optionsSection());
}

std::string bashCompletion()
{
    std::vector<std::string> names;
    std::string cases;
    for (const Command& command : commands()) {
        names.push_back(command.name);
        cases += commandCompletion(command);
    }
    // The sh delimiter is needed because the script itself contains `)"`, which would end a plain
    // raw string. This piece stops inside an open quote: the subcommand names must follow
    // directly, and the next piece closes it.
    const std::string head = R"sh(# bash completion for zdv: subcommands, their options, adapters, formats, folders.
# Made by zdv_reference from zdv's command table (src/cli/CommandTable.cpp);
# the test cli.reference_drift fails when the two differ.
_zdv_adapters() {
  compgen -W "$(zdv adapters 2>/dev/null | awk '{ print ($1 == "*") ? $2 : $1 }')" -- "$1"
}
_zdv() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} options
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W ")sh";
    const std::string middle = R"sh( --help --version" -- "$cur")
    return
  fi
  case ${COMP_WORDS[1]} in
)sh";
    // The catch-all comes after the subcommands' branches, since bash takes the first match. A
    // known subcommand leaves the case with options set and reaches the last compgen; an unknown
    // one returns without suggestions.
    const std::string tail = R"sh(    *) return ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
}
complete -F _zdv zdv
)sh";
    return head + joined(names, " ") + middle + cases + tail;
}

} // namespace cli
