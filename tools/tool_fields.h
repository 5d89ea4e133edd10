// Where a command's field comes from: a .mim on disk with its tile list beside it, or a field of
// one of the game's archives named with --field (and --lang). Every command that takes a field
// resolves it here, so that FIELD.mim and ARCHIVE --field NAME work alike.
#pragma once

#include "field_scene.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TFieldArchive;
class TVellum;

// A field as the command line names it.
struct TFieldSource {
    std::string Path;     // the .mim, or the archive
    std::string Name;     // the field's name within the archive (--field); empty for a .mim
    std::string Language; // --lang: the language folder ("eng", "fre", ...); empty for the default

    bool InArchive() const { return !Name.empty(); }
};

// Checks how Path, --field and --lang go together. Throws TUsageError for an archive without a
// field name, a field name without an archive, or a language without a field name.
TFieldSource MakeFieldSource(const std::string& Path, const std::string& Name, const std::string& Language,
                             bool HasName, bool HasLanguage);

// Opens Path as an archive. Throws TToolError naming the file when it cannot be read.
std::shared_ptr<const TFieldArchive> OpenArchive(const std::string& Path);

// The field of Archive that Name and Language choose. Throws TToolError naming the archive,
// with the candidates, when the name is unknown or stays ambiguous.
std::size_t ChooseField(const TFieldArchive& Archive, const std::string& Path, const std::string& Name,
                        const std::string& Language);

// A field found, ready to load.
class TFieldInput {
public:
    // Finds the field: the .mim must exist, an archive must hold exactly one field of that name
    // and language. Throws TToolError naming the file otherwise.
    explicit TFieldInput(const TFieldSource& Source);

    // What default output names are made from: the .mim's stem, or for an archive's field its
    // OutputName (its name when that is a plain name, else "field" and its number), so that no
    // name stored in an archive becomes a path.
    const std::string& Name() const { return Name_; }
    // How messages name the field: the .mim's path, or the archive's path.
    const std::string& File() const { return File_; }
    // What a report shows as the field's title: the .mim's file name, or its path in the archive.
    const std::string& Title() const { return Title_; }

    // The .mim and its tile list, as the viewer opens a pair: both are looked for before anything
    // is loaded, the .map before the .dat. Throws TToolError naming the file.
    std::unique_ptr<TVellum> LoadPair() const;
    // The .mim alone.
    std::unique_ptr<TVellum> LoadMimOnly() const;
    // The field's scene (walkmesh, gateways and triggers, camera): beside the .mim, or in the
    // field's folder of the archive; files that cannot be read are in its Problems.
    TFieldScene LoadScene() const;
    // The names of the fields that gateways lead to: the maplist beside the .mim or above it, or
    // the archive's.
    TFieldNames LoadNames() const;

private:
    std::string Mim_; // the .mim on disk; empty for an archive's field
    std::shared_ptr<const TFieldArchive> Archive_;
    std::size_t Index_ = 0;
    std::string Name_, File_, Title_;
};
