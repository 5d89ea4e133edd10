#include "command_table.h"

#include "commands/batch_command.h"
#include "commands/check_command.h"
#include "commands/extract_command.h"
#include "commands/import_command.h"
#include "commands/info_command.h"
#include "commands/layers_command.h"
#include "commands/list_command.h"
#include "commands/lzs_command.h"
#include "commands/pack_command.h"
#include "commands/render_command.h"
#include "commands/texture_command.h"

#include <algorithm>
#include <ostream>
#include <string>

std::span<const TCommand> Commands()
{
    static const TCommand commands[] = {
        {"render", {{"FIELD.mim", "compose the background into a PNG or BMP image"}}, RenderCommand},
        {"texture", {{"FIELD.mim", "write the texture sheet, or one page of it, through a palette"}}, TextureCommand},
        {"info", {{"FIELD.mim", "show the layout, tiles, layers and animations"}}, InfoCommand},
        {"layers", {{"FIELD.mim", "write each tile layer as a PNG with transparency, for editing"}}, LayersCommand},
        {"import", {{"FIELD.mim DIR", "take edited layer images back into a new .mim"}}, ImportCommand},
        {"pack", {{"FIELD.mim DIR", "write upscaled layer images as a mod loader's textures"}}, PackCommand},
        {"check", {{"FIELD.mim", "tell what will go wrong in a mod loader, with --mod its files"}}, CheckCommand},
        {"lzs", {{"compress IN OUT", "write IN as an LZS container"},
                 {"decompress IN OUT", "write the decoded contents of the LZS container IN"}}, LzsCommand},
        {"batch", {{"DIR", "render every field of a folder or an archive"}}, BatchCommand},
        {"list", {{"ARCHIVE", "list the fields of one of the game's archives"}}, ListCommand},
        {"extract", {{"ARCHIVE", "write the files stored in an archive into a folder"}}, ExtractCommand},
    };
    return commands;
}

const TCommand* FindCommand(std::string_view Name)
{
    const std::span<const TCommand> commands = Commands();
    const auto it = std::find_if(commands.begin(), commands.end(), [&](const TCommand& c) { return c.Name == Name; });
    return it == commands.end() ? nullptr : &*it;
}

void PrintOverview(std::ostream& Out)
{
    // The texts start in column TextColumn; a usage that leaves no space before it has its text
    // on the next line.
    constexpr std::size_t TextColumn = 23;
    std::string text = "Usage: vellum-tool COMMAND [options] ...\n"
                       "Renders, inspects and converts the field backgrounds of the game on the command line.\n"
                       "\n"
                       "Commands:\n";
    for (const TCommand& command : Commands())
        for (const TCommandUsage& usage : command.Usage) {
            std::string line = "  ";
            line += command.Name;
            if (!usage.Arguments.empty()) {
                line += ' ';
                line += usage.Arguments;
            }
            if (line.size() >= TextColumn) { // no room for a space before the text
                line += '\n';
                line.append(TextColumn, ' ');
            } else {
                line.append(TextColumn - line.size(), ' ');
            }
            line += usage.Text;
            line += '\n';
            text += line;
        }
    text += R"(
A field is a .mim file with its tile list beside it: the same name with .map or, failing
that, .dat (failing both, the same name in other letter case); or a field of one of the game's
archives (.fs, .fi, .fl or .zzz), named as ARCHIVE --field NAME wherever FIELD.mim is asked
for; batch takes an archive too. Only regular files count.
Run 'vellum-tool COMMAND --help' for the options of a command.

Options:
  -h, --help           show this help
  -v, --version        show the version
)";
    Out << text;
}
