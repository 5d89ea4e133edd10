#!/usr/bin/env python3
"""Writes a manual page, or the table of a bash completion, from a program's own --help.

The program's overview (PROGRAM --help) gives the usage, a summary line, paragraphs and indented
sections ("Commands:", "Options:"). When it has a "Commands:" section, each command's help
(PROGRAM COMMAND --help, as Qt's command-line parser prints it) gives that command's usage,
description, options and arguments. Hand-written text comes from an include file of sections:

    [NAME]              the NAME line ("prog \\- what it does")
    [DESCRIPTION]       troff, after the paragraphs of the overview
    [EXAMPLE COMMAND]   the example of one command (see below)
    [EXAMPLES]          examples of a program without commands (see below)
    [ANY OTHER TITLE]   a section of troff, in the order given, after the options

An example section is plain text: lines starting with "$ " are command lines, the others are
the sentences that introduce them.

Usage:
    from_help.py man PROGRAM --name NAME --include FILE --version V --date D -o OUT.1
                 [--require-examples]
    from_help.py bash PROGRAM --template FILE --version V -o OUT
"""

import argparse
import gzip
import os
import re
import subprocess
import sys


class Help:
    """One help text: usage, description paragraphs and the entries of its indented sections."""

    def __init__(self, text, name):
        self.usage = ""
        self.paragraphs = []  # paragraphs outside the sections, each one string
        self.sections = {}  # title -> [(names, description)]
        paragraph = []
        section = None
        for line in text.splitlines():
            if line.startswith("Usage: "):
                # Qt's parser names the program by the path it was started with.
                words = line[len("Usage: "):].split(" ", 1)
                self.usage = name + (" " + words[1] if len(words) > 1 else "")
            elif not line.strip():
                if paragraph:
                    self.paragraphs.append(" ".join(paragraph))
                    paragraph = []
                section = None
            elif re.match(r"^\S.*:$", line):
                section = self.sections.setdefault(line[:-1], [])
            elif section is not None:
                section.append(line)
            else:
                paragraph.append(line.strip())
        if paragraph:
            self.paragraphs.append(" ".join(paragraph))
        self.sections = {title: entries_of(lines) for title, lines in self.sections.items()}

    def summary(self):
        """The first paragraph: the line under the usage."""
        return self.paragraphs[0] if self.paragraphs else ""

    def arguments(self, command_words):
        """The positional arguments of the usage line, after the program, command and [options]."""
        words = self.usage.split()[command_words:]
        return [w for w in words if w != "[options]"]


def entries_of(lines):
    """The entries of a section: [names, description] from lines of two columns.

    Qt's parser writes the names in a column of fixed width and the description after it, both
    wrapped in their column: a name longer than the column goes on in the next line's name column.
    """
    starts = [m.start(1) for m in (re.match(r"^  \S.*? {2,}(\S)", line) for line in lines) if m]
    column = max(set(starts), key=starts.count) if starts else None
    entries = []
    name_goes_on = False
    for line in lines:
        if column and (len(line) < column or line[column - 1] == " "):
            name, description = line[2:column - 1].strip(), line[column:].strip()
            next_name_goes_on = len(line) >= column - 1 and line[column - 2] != " "
        else:
            match = re.match(r"^  (\S.*?)(?: {2,}(\S.*))?$", line)
            name, description = (match.group(1), match.group(2) or "") if match else ("", line.strip())
            next_name_goes_on = False
        if name and not (entries and name_goes_on):
            entries.append([name, description])
        elif entries:
            entries[-1][0] += name
            entries[-1][1] = (entries[-1][1] + " " + description).strip()
        name_goes_on = next_name_goes_on
    return entries


def run_help(program, *arguments):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
    result = subprocess.run([program, *arguments, "--help"], capture_output=True, text=True,
                            env=environment, check=False)
    if result.returncode != 0:
        sys.exit(f"from_help: '{program} {' '.join(arguments)} --help' exited with {result.returncode}:\n"
                 f"{result.stderr}")
    return result.stdout


def commands_of(overview):
    """The command names of the overview's "Commands:" list, in its order, each once."""
    names = []
    for entry, _ in overview.sections.get("Commands", []):
        word = entry.split()[0]
        if word not in names:
            names.append(word)
    return names


def option_names(entry):
    """'-o, --output <OUT>' -> (['-o', '--output'], 'OUT'); the value name is '' for a switch."""
    match = re.match(r"^(.*?)(?: <([^>]*)>)?$", entry)
    return [n.strip() for n in match.group(1).split(",")], match.group(2) or ""


def read_include(path):
    """The include file's sections, in their order: [(title, text)]."""
    sections = []
    with open(path, encoding="utf-8") as file:
        for line in file:
            title = re.match(r"^\[([^\]]+)\]\s*$", line)
            if title:
                sections.append([title.group(1).strip(), ""])
            elif sections:
                sections[-1][1] += line
            elif line.strip() and not line.startswith(".\\\""):
                sys.exit(f"from_help: {path}: text before the first [SECTION]")
    return [(title, text.strip("\n")) for title, text in sections]


# ---- troff ----

def escape(text):
    """Plain text as troff text: backslashes, hyphens and a leading control character escaped."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text)


def usage_troff(usage, program_words):
    """A usage line with the program, command and options in bold and the placeholders in italics."""
    words = usage.split(" ")
    out = ["\\fB" + escape(" ".join(words[:program_words])) + "\\fR"]

    def token(match):
        text = match.group(0)
        placeholder = re.search(r"[A-Z]", text) or text == "options"
        return ("\\fI%s\\fR" if placeholder else "\\fB%s\\fR") % escape(text)

    for word in words[program_words:]:
        out.append(re.sub(r"-{0,2}[A-Za-z][\w.:-]*", token, word.replace("\\", "\\e")))
    return " ".join(out)


def option_troff(entry):
    names, value = option_names(entry)
    text = ", ".join("\\fB" + escape(n) + "\\fR" for n in names)
    return text + (" \\fI" + escape(value) + "\\fR" if value else "")


def example_troff(text):
    """An example section: sentences as paragraphs, "$ " lines as an indented block of commands."""
    out = []
    block = False
    for line in text.splitlines():
        if line.startswith("$ "):
            if not block:
                out += [".PP", ".RS 4", ".nf"]
                block = True
            out.append("\\f(CW" + escape(line[2:]) + "\\fR")
        elif line.strip():
            if block:
                out += [".fi", ".RE"]
                block = False
            out += [".PP", escape(line.strip())]
    if block:
        out += [".fi", ".RE"]
    return out


def entries_troff(entries, format_names):
    out = []
    for names, description in entries:
        out += [".TP", format_names(names), escape(description)]
    return out


def write_man(arguments):
    program = arguments.program
    name = arguments.name
    overview = Help(run_help(program), name)
    include = read_include(arguments.include)
    titles = {title: text for title, text in include}
    commands = commands_of(overview)
    helps = {command: Help(run_help(program, command), name) for command in commands}

    missing = [c for c in commands if not titles.get(f"EXAMPLE {c}", "").strip()]
    if missing:
        message = f"from_help: {arguments.include}: no [EXAMPLE ...] for {', '.join(missing)}"
        if arguments.require_examples:
            sys.exit(message)
        print(message, file=sys.stderr)

    page = [
        f'.\\" Generated from the help of {name} {arguments.version} and {os.path.basename(arguments.include)}.',
        f'.TH {escape(name.upper())} 1 "{escape(arguments.date)}" "{escape(name)} {escape(arguments.version)}" '
        '"User Commands"',
        ".SH NAME",
        titles.get("NAME") or f"{escape(name)} \\- {escape(overview.summary().rstrip('.'))}",
        ".SH SYNOPSIS",
        ".nf",
    ]
    if commands:
        page += [usage_troff(helps[c].usage, 2) for c in commands]
        page.append(f"\\fB{escape(name)}\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR")
    else:
        page.append(usage_troff(overview.usage, 1))
    page += [".fi", ".SH DESCRIPTION"]
    for paragraph in overview.paragraphs:
        page += [".PP", escape(paragraph)]
    if titles.get("DESCRIPTION"):
        page += [".PP", titles["DESCRIPTION"]]

    if commands:
        page += [".SH COMMANDS",
                 "Every command also takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR (its help) and \\fB\\-v\\fR, "
                 "\\fB\\-\\-version\\fR."]
        for command in commands:
            help_ = helps[command]
            page += [f'.SS "{escape(help_.usage[len(name) + 1:])}"']
            for paragraph in help_.paragraphs:
                page += [".PP", escape(paragraph)]
            page += entries_troff(help_.sections.get("Arguments", []), lambda n: "\\fI" + escape(n) + "\\fR")
            own = [e for e in help_.sections.get("Options", [])
                   if not set(option_names(e[0])[0]) & {"-h", "--help", "-v", "--version"}]
            page += entries_troff(own, option_troff)
            example = titles.get(f"EXAMPLE {command}", "")
            if example.strip():
                page += example_troff(example)

    if not commands and overview.sections.get("Arguments"):
        page.append(".SH ARGUMENTS")
        page += entries_troff(overview.sections["Arguments"], lambda n: "\\fI" + escape(n) + "\\fR")
    page.append(".SH OPTIONS")
    page += entries_troff(overview.sections.get("Options", []), option_troff)
    for title, text in include:
        if title in ("NAME", "DESCRIPTION") or title.startswith("EXAMPLE "):
            continue
        page.append(f".SH {escape(title)}")
        page += example_troff(text) if title == "EXAMPLES" else [text]

    troff = "\n".join(page) + "\n"
    with open(arguments.output, "w", encoding="utf-8") as file:
        file.write(troff)
    # Manual pages are installed compressed, with no name or time in the gzip header.
    with open(arguments.output + ".gz", "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as file:
        file.write(troff.encode("utf-8"))


# ---- bash ----

def shell_word(text):
    return "'" + text.replace("'", "'\\''") + "'"


def write_bash(arguments):
    program = arguments.program
    name = os.path.basename(program)
    overview = Help(run_help(program), name)
    commands = commands_of(overview)
    table = [f"# Generated from the help of {name} {arguments.version}.",
             f"_vellum_tool_commands={shell_word(' '.join(commands))}",
             "",
             "# Sets options (those that take a value as OPTION=VALUE-NAME) and arguments (the names of",
             "# the positional arguments; a name ending in ... repeats) for the command $1.",
             "_vellum_tool_command_syntax()",
             "{",
             "    case $1 in"]
    for command in commands:
        help_ = Help(run_help(program, command), name)
        options = []
        for entry, _ in help_.sections.get("Options", []):
            names, value = option_names(entry)
            options += [n + ("=" + value if value else "") for n in names]
        table += [f"        {command})",
                  f"            options={shell_word(' '.join(options))}",
                  f"            arguments={shell_word(' '.join(help_.arguments(2)))}",
                  "            ;;"]
    table += ["        *) return 1 ;;", "    esac", "}"]

    with open(arguments.template, encoding="utf-8") as file:
        template = file.read()
    if "@COMMAND_TABLE@" not in template:
        sys.exit(f"from_help: {arguments.template}: no @COMMAND_TABLE@ line")
    with open(arguments.output, "w", encoding="utf-8") as file:
        file.write(template.replace("@COMMAND_TABLE@", "\n".join(table)))


def main():
    parser = argparse.ArgumentParser(description="Manual page or bash completion from --help.")
    modes = parser.add_subparsers(dest="mode", required=True)
    man = modes.add_parser("man")
    man.add_argument("program")
    man.add_argument("--name", required=True)
    man.add_argument("--include", required=True)
    man.add_argument("--version", required=True)
    man.add_argument("--date", required=True)
    man.add_argument("--require-examples", action="store_true")
    man.add_argument("-o", "--output", required=True)
    bash = modes.add_parser("bash")
    bash.add_argument("program")
    bash.add_argument("--template", required=True)
    bash.add_argument("--version", required=True)
    bash.add_argument("-o", "--output", required=True)
    arguments = parser.parse_args()
    if arguments.mode == "man":
        write_man(arguments)
    else:
        write_bash(arguments)


if __name__ == "__main__":
    main()
