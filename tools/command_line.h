// What every command of vellum-tool parses alike: its command line (options, --help and
// --version, positional arguments), the field it takes as FIELD.mim or ARCHIVE --field NAME, and
// numbers given to its options.
#pragma once

#include "tool_fields.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <iosfwd>
#include <string>

// Text from the command line in the local 8-bit encoding, as file names are passed to the system.
std::string Local(const QString& Text);

// Writes "vellum-tool VERSION" and a line break to Out, for --version.
void PrintVersion(std::ostream& Out);

// A command's parser: its options, help and version, and its positional arguments.
class TCommandLine {
public:
    // Command is the command's name as typed, Description the first paragraph of its --help.
    TCommandLine(const QString& Command, const QString& Description);

    // The parser, for the command to add its options to and read them from after Parse.
    QCommandLineParser& Parser() { return Parser_; }

    // Parses Arguments (the program, the command, and what follows) with Names as the command's
    // positional arguments, of which the first Required must be given. Returns false when help
    // or the version was asked for and has been shown on stdout. Throws TUsageError for an
    // unknown option, a missing or an extra argument.
    bool Parse(QStringList Arguments, const QList<QPair<QString, QString>>& Names, int Required);

    // Positional argument Index (empty when it was not given), in the local encoding.
    std::string Argument(qsizetype Index) const { return Local(Positional_.value(Index)); }

private:
    QString Command_;
    QCommandLineParser Parser_;
    QCommandLineOption Help_{{"h", "help"}, "Show this help."};
    QCommandLineOption Version_{{"v", "version"}, "Show the version."};
    QStringList Positional_;
};

// The --field and --lang options, with which a command that takes FIELD.mim takes a field of an
// archive as well: every such command adds them through this class and resolves its field here.
class TFieldOptions {
public:
    // Adds --field and --lang to Parser.
    explicit TFieldOptions(QCommandLineParser& Parser) { Parser.addOptions({Field_, Language_}); }

    // The positional argument's name and description for such a command.
    static QPair<QString, QString> Argument()
    {
        return {"FIELD.mim", "The field's .mim (its .map or .dat lies beside it), or an archive with --field."};
    }

    // The field that the positional argument Path and the options name, once Parser has parsed.
    // Throws TUsageError as MakeFieldSource does.
    TFieldSource Source(const QCommandLineParser& Parser, const std::string& Path) const
    {
        return MakeFieldSource(Path, Local(Parser.value(Field_)), Local(Parser.value(Language_)),
                               Parser.isSet(Field_), Parser.isSet(Language_));
    }

    // The field as Source gives it, for a command whose --lang also names a mod's language folder:
    // --lang goes to the archive only together with --field, and is never refused without it.
    TFieldSource SourceKeepingLanguage(const QCommandLineParser& Parser, const std::string& Path) const
    {
        const bool named = Parser.isSet(Field_);
        return MakeFieldSource(Path, Local(Parser.value(Field_)), named ? Local(Parser.value(Language_)) : std::string(),
                               named, named && Parser.isSet(Language_));
    }
    // --lang as given; empty when it was not.
    std::string Language(const QCommandLineParser& Parser) const { return Local(Parser.value(Language_)); }

private:
    QCommandLineOption Field_{"field", "With an archive as FIELD.mim: the field called NAME (any case). Default "
                                       "outputs take its name when that is a plain name, else fieldN (its place "
                                       "in 'list').", "NAME"};
    QCommandLineOption Language_{"lang", "With --field: the field of language folder CODE (eng, fre, ...) where "
                                         "the name occurs in several; default eng.", "CODE"};
};

// A whole number in Min .. Max, or a TUsageError naming Option.
int Number(const QString& Text, const char* Option, int Min, int Max);
