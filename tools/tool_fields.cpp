#include "tool_fields.h"

#include "field_archive.h"
#include "field_background.h"
#include "field_files.h"
#include "tool_errors.h"
#include "tool_files.h"

#include <algorithm>
#include <functional>

namespace {

std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return Text;
}

std::string Describe(const TArchiveField& Field)
{
    // One line of a message: the stored names escaped, so that none can begin a line of its own.
    return PrintableText(Field.Name) + (Field.Language.empty() ? "" : " (" + Field.Language + ")") + " " +
           PrintableText(Field.Path);
}

} // namespace

TFieldSource MakeFieldSource(const std::string& Path, const std::string& Name, const std::string& Language,
                             bool HasName, bool HasLanguage)
{
    const bool archive = IsArchiveFileName(Path);
    if (archive && !HasName)
        throw TUsageError(Path + " is an archive: name one of its fields with --field NAME "
                                 "('vellum-tool list ARCHIVE' lists them)");
    if (!archive && HasName)
        throw TUsageError("--field needs an archive (.fs, .fi, .fl or .zzz), not '" + Path + "'");
    if (HasName && Name.empty())
        throw TUsageError("--field needs a field's name");
    if (HasLanguage && !HasName)
        throw TUsageError("--lang goes with --field");
    return {Path, Name, Language};
}

std::shared_ptr<const TFieldArchive> OpenArchive(const std::string& Path)
{
    if (!IsRegularFile(Path))
        throw TToolError(Path, "File not found!");
    std::shared_ptr<const TFieldArchive> archive;
    OnFile(Path, "opening the archive", [&] { archive = TFieldArchive::Open(Path); });
    return archive;
}

std::size_t ChooseField(const TFieldArchive& Archive, const std::string& Path, const std::string& Name,
                        const std::string& Language)
{
    const std::vector<TArchiveField>& fields = Archive.Fields();
    const std::vector<std::size_t> found = FindFields(Archive, Name, Language);
    if (found.size() == 1)
        return found[0];

    constexpr std::size_t Shown = 20;
    std::string reason;
    std::vector<std::size_t> candidates = found;
    if (found.empty()) {
        reason = "no field called '" + Name + "'" + (Language.empty() ? "" : " in language '" + Language + "'");
        // The fields of that name in other languages; failing those, the fields whose names hold
        // the name given; failing those, the fields of the same two-letter place.
        const std::string wanted = Lower(Name);
        const std::function<bool(const std::string&)> rules[] = {
            [&](const std::string& Field) { return Field == wanted; },
            [&](const std::string& Field) { return Field.find(wanted) != std::string::npos; },
            [&](const std::string& Field) { return wanted.size() >= 2 && Field.compare(0, 2, wanted, 0, 2) == 0; },
        };
        for (const auto& rule : rules) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (rule(Lower(fields[i].Name)))
                    candidates.push_back(i);
            if (!candidates.empty())
                break;
        }
        if (candidates.empty())
            throw TToolError(Path, reason + " ('vellum-tool list " + Path + "' lists the fields)");
        reason += "; candidates:";
    } else {
        reason = "the field name '" + Name + "' is ambiguous (choose with --lang); candidates:";
    }
    for (std::size_t c = 0; c < candidates.size() && c < Shown; ++c)
        reason += "\n  " + Describe(fields[candidates[c]]);
    if (candidates.size() > Shown)
        reason += "\n  ... and " + std::to_string(candidates.size() - Shown) + " more";
    throw TToolError(Path, reason);
}

TFieldInput::TFieldInput(const TFieldSource& Source) : File_(Source.Path)
{
    if (!Source.InArchive()) {
        Mim_ = Source.Path;
        Name_ = ReplaceExtension(NamePart(Source.Path), "");
        Title_ = NamePart(Source.Path);
        if (!IsRegularFile(Mim_))
            throw TToolError(Mim_, "File not found!");
        return;
    }
    Archive_ = OpenArchive(Source.Path);
    Index_ = ChooseField(*Archive_, Source.Path, Source.Name, Source.Language);
    Name_ = Archive_->Fields()[Index_].OutputName;
    Title_ = Archive_->Fields()[Index_].Path;
}

std::unique_ptr<TVellum> TFieldInput::LoadPair() const
{
    auto field = std::make_unique<TVellum>();
    if (Archive_) {
        OnFile(File_, "loading the field", [&] { Archive_->LoadField(Index_, *field); });
        return field;
    }
    const std::optional<std::string> tileList = FindTileList(Mim_);
    if (!tileList)
        throw TToolError(Mim_, "Map file (.dat or .map) not found!");
    OnFile(Mim_, "loading the textures and palettes", [&] { field->LoadMim(Mim_); });
    OnFile(*tileList, "loading the tile list", [&] { field->LoadMap(*tileList); });
    return field;
}

std::unique_ptr<TVellum> TFieldInput::LoadMimOnly() const
{
    auto field = std::make_unique<TVellum>();
    if (Archive_)
        OnFile(File_, "loading the textures and palettes", [&] { Archive_->LoadFieldMim(Index_, *field); });
    else
        OnFile(Mim_, "loading the textures and palettes", [&] { field->LoadMim(Mim_); });
    return field;
}

TFieldScene TFieldInput::LoadScene() const
{
    TFieldScene scene;
    OnFile(File_, "loading the scene", [&] { scene = Archive_ ? LoadSceneFromArchive(*Archive_, Index_) : LoadSceneBeside(Mim_); });
    return scene;
}

TFieldNames TFieldInput::LoadNames() const
{
    TFieldNames names;
    OnFile(File_, "loading the field names", [&] { names = Archive_ ? LoadNamesFromArchive(*Archive_, Index_) : LoadNamesBeside(Mim_); });
    return names;
}
