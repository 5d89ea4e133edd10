#include "render_command.h"

#include "command_line.h"
#include "command_output.h"
#include "scene_overlay.h"
#include "tool_errors.h"

#include <iostream>
#include <memory>
#include <vector>

void RunRender(const TRenderRequest& Request, std::ostream& Log)
{
    const std::string format = ImageFormat(Request.Output.empty() ? ".png" : Request.Output);
    if (Request.Transparent && format != "png")
        throw TUsageError("--transparent needs a .png output");
    for (std::size_t i = 0; i < Request.Animations.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (Request.Animations[i].first == Request.Animations[j].first &&
                Request.Animations[i].second != Request.Animations[j].second)
                throw TUsageError("animation " + std::to_string(Request.Animations[i].first) +
                                  " is shown in two frames");

    const TFieldInput input(Request.Field);
    const std::string output = Request.Output.empty() ? input.Name() + ".png" : Request.Output;
    std::unique_ptr<TVellum> field = input.LoadPair();
    const TRenderFilter filter = MakeFilter(*field, Request.Background, Request.Animations, input.File());
    OnFile(input.File(), "composing the background", [&] { field->Render(filter.Visible, filter.Frames); });
    std::vector<std::uint8_t> drawn;
    if (Request.Overlays != 0) {
        const TFieldScene scene = input.LoadScene();
        for (const std::string& problem : scene.Problems)
            Log << "vellum-tool: " << PrintableText(problem) << '\n';
        if (scene.Cameras.empty() && (Request.Overlays & ~unsigned{SceneCamera}) != 0)
            Log << "vellum-tool: " << PrintableText(input.File())
                << ": the field has no camera: its walkmesh, gateways and triggers cannot be placed\n";
        const TScenePrimitives primitives =
            MakeScenePrimitives(scene, field->OffsetX, field->OffsetY, Request.Overlays, input.LoadNames());
        drawn.assign(static_cast<std::size_t>(field->RenderDib.Width()) * static_cast<std::size_t>(field->RenderDib.Height()), 0);
        DrawScenePrimitives(field->RenderDib, primitives, &drawn);
    }
    // One file: flushing it alone costs no more than flushing the folder's file system, and
    // waits for nothing else written there.
    OnFile(output, "writing the image", [&] {
        WriteBackground(*field, filter, Request.Transparent, output, format, EOutputSync::PerFile,
                        Request.Overlays != 0 ? &drawn : nullptr);
    });
}

int RenderCommand(const QStringList& Arguments)
{
    TCommandLine line("render", "Composes the background of a field into an image, with the static tiles and "
                                "the animations chosen, as the viewer shows it.");
    QCommandLineParser& p = line.Parser();
    const QCommandLineOption output({"o", "output"}, "Write OUT: .png, or .bmp as the viewer's Save Image writes "
                                                     "it. Default: the field's name with .png, in the current folder.", "OUT");
    const QCommandLineOption show("show", "Also draw animation ANIM in frame FRAME (counted from 0); repeatable.",
                                  "ANIM:FRAME");
    const QCommandLineOption noBackground("no-background", "Leave out the static tiles.");
    const QCommandLineOption transparent("transparent", "Write RGBA: pixels that no drawn tile touched are "
                                                        "transparent (PNG only).");
    const QCommandLineOption overlay("overlay", "Draw the field's scene over the background: a comma-separated "
                                                "list of walkmesh, gateways, triggers and camera (camera range 0 and "
                                                "the unscrolled screen). Lines only: labels are not drawn.", "LIST");
    p.addOptions({output, show, noBackground, transparent, overlay});
    const TFieldOptions field(p);
    if (!line.Parse(Arguments, {TFieldOptions::Argument()}, 1))
        return 0;

    TRenderRequest request;
    request.Field = field.Source(p, line.Argument(0));
    request.Output = Local(p.value(output));
    request.Background = !p.isSet(noBackground);
    request.Transparent = p.isSet(transparent);
    if (p.isSet(overlay))
        request.Overlays = ParseOverlays(Local(p.value(overlay)));
    for (const QString& value : p.values(show)) {
        const QStringList parts = value.split(':');
        if (parts.size() != 2)
            throw TUsageError("--show needs ANIM:FRAME, not '" + Local(value) + "'");
        request.Animations.emplace_back(Number(parts[0], "--show ANIM", 0, 127), Number(parts[1], "--show FRAME", 0, 255));
    }
    RunRender(request, std::cerr);
    return 0;
}
