// The engine's face for the web page: the few calls that the worker (site/worker.js) makes, with
// plain values in and JSON text or a byte buffer out. It holds the field shown, the archive it
// came from and the background composed last; which tile list goes with a .mim, what an archive
// holds, how a field is composed, zoomed, hit-tested and written are the engine's. The files are
// the user's own, mounted read-only where the worker says (their bytes are read where they are
// needed, never whole). No call throws into JavaScript: a failure comes back as {"error": TEXT},
// TEXT naming the file as the desktop does.
#include "errors.h"
#include "field_archive.h"
#include "field_background.h"
#include "field_facts.h"
#include "field_files.h"
#include "field_scene.h"
#include "field_view.h"
#include "hires_compositor.h"
#include "layer_folder.h"
#include "memory_buffer.h"
#include "mod_check.h"
#include "mod_layouts.h"
#include "mod_pack.h"
#include "png_writer.h"
#include "scene_projection.h"
#include "scene_raster.h"
#include "view_zoom.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TJson = nlohmann::json;
using emscripten::val;

// Stored names may hold any bytes: what is not UTF-8 is shown as U+FFFD.
std::string Text(const TJson& Json) { return Json.dump(-1, ' ', false, TJson::error_handler_t::replace); }

std::string ErrorText(const std::exception& Error)
{
    return dynamic_cast<const std::bad_alloc*>(&Error) ? std::string("Out of memory") : std::string(Error.what());
}

// Runs Work, and gives its JSON, or the text of what it threw as {"error"}: a file that the
// engine names comes first, as the desktop names it.
std::string Answer(const std::function<TJson()>& Work)
{
    try {
        return Text(Work());
    } catch (const ELayerFolderError& e) {
        return Text(TJson{{"error", e.File() + ": " + e.what()}});
    } catch (const EModError& e) {
        return Text(TJson{{"error", e.File() + ": " + e.what()}});
    } catch (const std::exception& e) {
        return Text(TJson{{"error", ErrorText(e)}});
    }
}

// Runs Work, which fills an object, or gives {error}.
val Buffers(const std::function<void(val&)>& Work)
{
    val answer = val::object();
    try {
        Work(answer);
    } catch (const std::exception& e) {
        answer = val::object();
        answer.set("error", ErrorText(e));
    }
    return answer;
}

val View(const std::vector<std::uint8_t>& Bytes)
{
    return val(emscripten::typed_memory_view(Bytes.size(), Bytes.data()));
}

// What is open: the archive (when the field came from one) and the field with its scene, the
// filter it was last composed through, and the pixels and the file last made from it.
struct TSession {
    std::unique_ptr<TFieldArchive> Archive;
    std::unique_ptr<TVellum> Field;
    std::optional<std::size_t> ArchiveIndex; // the field's index in Archive, when it came from it
    std::string Mim;                         // else its .mim
    TFieldScene Scene;
    TFieldNames Names;
    TScenePrimitives Primitives; // of every overlay
    TRenderFilter Filter;
    std::vector<std::uint8_t> Hidden; // one byte a layer: 1 hidden
    std::vector<std::uint8_t> Pixels; // the last View or picture: RGBA, rows top first
    std::vector<std::uint8_t> File;   // the last PNG
    // The mod read for the field (dropped with it): its layout, textures (decoded once) and how
    // many layouts it held files of; the band of its picture composed last.
    std::unique_ptr<TModLayout> ModLayout; // the textures keep a reference to it
    std::unique_ptr<TModTextures> ModTextures;
    int ModLayoutsWithFiles = 0;
    std::vector<std::uint8_t> Band;
    std::vector<std::uint8_t> TileList; // the tile list given back with an imported .mim
};
TSession Session;

TVellum& OpenField()
{
    if (!Session.Field)
        throw std::logic_error("no field is open");
    return *Session.Field;
}

// What the modding panel offers: the scales of a layer folder, the loaders' layouts and FFNx's
// language folders, and the largest file that the engine reads (a zip's entries are bounded by it).
TJson ModChoices()
{
    TJson scales = TJson::array(), layouts = TJson::array(), languages = TJson::array();
    for (int n = 1; n <= MaxLayerScale; ++n)
        scales.push_back(n);
    for (const TModLayoutKind kind : {TModLayoutKind::Ffnx, TModLayoutKind::Tonberry, TModLayoutKind::Demaster})
        layouts.push_back(ModLayoutName(kind));
    for (const std::string_view code : FfnxLanguages)
        languages.push_back(std::string(code));
    return {{"layer_scales", scales}, {"layouts", layouts}, {"languages", languages}, {"max_file_bytes", MaxFileSize}};
}

// What the page shows of a field beside its picture: its size and layout, the animations with
// their frame counts and the rates they play at, the layers deepest first (their index, Z, tiles
// and blend types named), the facts that vellum-tool info --json prints, and what can be said of
// its scene: the problems met reading it, why nothing of it can be placed, and the labels of its
// overlays.
TJson FieldInfo(const TVellum& Field)
{
    TJson facts = FieldFacts(Field, Session.Scene, Session.Names);
    const TJson problems = facts.value("scene_problems", TJson::array());
    TJson labels = TJson::array();
    const auto colour = [](TSceneRgb Rgb) { return TJson::array({Rgb.Red, Rgb.Green, Rgb.Blue}); };
    for (const TSceneLabel& label : Session.Primitives.Labels)
        labels.push_back({{"overlay", SceneOverlayOf(label.Kind)}, {"x", label.Anchor.X}, {"y", label.Anchor.Y},
                          {"text", label.Text}, {"colour", colour(SceneKindColour(label.Kind))}});
    const TJson overlays{{"walkmesh", SceneWalkmesh}, {"gateways", SceneGateways}, {"triggers", SceneTriggers},
                         {"camera", SceneCamera}};
    const TJson scene{{"empty", Session.Scene.Empty()}, {"problems", problems},
                      {"unplaced", Session.Primitives.Unplaced}, {"labels", labels},
                      {"outline", colour(SceneOutlineRgb)}, {"overlays", overlays}};
    TJson frames = TJson::array();
    for (int id = 0; id < Field.AnimCount; ++id)
        frames.push_back(Field.FrameCount(id));
    TJson layers = TJson::array();
    for (std::size_t l = Field.Layers.size(); l-- > 0;) {
        const TLayer& layer = Field.Layers[l];
        const std::vector<std::uint8_t> blends = LayerBlendTypes(layer);
        layers.push_back({{"index", l},
                          {"z", LayerZ(layer)},
                          {"depth", layer.Depth},
                          {"tiles", layer.TileRefs.size()},
                          {"blends", BlendTypesOf(blends)},
                          {"blend_types", blends}});
    }
    return {{"width", Field.MapWidth},       {"height", Field.MapHeight},   {"offset_x", Field.OffsetX},
            {"offset_y", Field.OffsetY},     {"tiles", Field.TileCount},    {"palettes", Field.PaletteCount},
            {"pages", Field.TextureCount()}, {"frame_counts", frames},      {"layers", layers},
            {"zoom_levels", ZoomLevels},     {"scene", scene},
            {"playback", {{"speeds", PlaybackSpeeds}, {"default", DefaultPlaybackSpeed}}},
            {"mod", ModChoices()},
            {"facts", std::move(facts)}};
}

// Every file below Folder that is a field's .mim (with the tile list that goes with it, when it
// has one) or one of the game's archives, in byte-wise order of their paths.
std::string FieldsOfFolder(const std::string& Folder)
{
    return Answer([&] {
        std::error_code error;
        std::vector<std::string> others;
        const std::vector<TFolderField> found = FieldsInFolder(Folder, true, error, &others);
        TJson fields = TJson::array(), archives = TJson::array();
        for (const TFolderField& f : found)
            fields.push_back({{"mim", f.Mim}, {"tile_list", f.TileList ? TJson(*f.TileList) : TJson(nullptr)}});
        // A .fs/.fi/.fl set is one archive, named by its .fs (any of its files opens it).
        std::vector<std::string> sets;
        for (const std::string& file : others) {
            if (!IsArchiveFileName(file))
                continue;
            const std::size_t dot = file.rfind('.');
            std::string extension = file.substr(dot);
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
            if (extension == ".zzz") {
                archives.push_back(file);
                continue;
            }
            const std::string stem = file.substr(0, dot);
            const auto same = std::find_if(sets.begin(), sets.end(), [&](const std::string& Set) {
                return Set.size() == file.size() && Set.compare(0, dot, stem) == 0;
            });
            if (same == sets.end())
                sets.push_back(file);
            else if (extension == ".fs")
                *same = file;
        }
        for (const std::string& set : sets)
            archives.push_back(set);
        return TJson{{"fields", fields}, {"archives", archives}};
    });
}

// Opens the archive at Path (a .fs/.fi/.fl set named by any of its files, or a .zzz) and lists
// its fields; the field shown stays until another is opened. A field's own set is opened when the
// field is first asked for: in a browser each read of a file costs about a millisecond, and
// listing then reads the outer tables alone. Its path is the set's until then (see ArchivePath).
std::string OpenArchive(const std::string& Path)
{
    return Answer([&] {
        std::unique_ptr<TFieldArchive> archive = TFieldArchive::Open(Path, {}, EArchiveListing::FieldSetsWhenAsked);
        TJson fields = TJson::array();
        for (const TArchiveField& f : archive->Fields())
            fields.push_back({{"name", f.Name},
                              {"path", f.Path},
                              {"language", f.Language},
                              {"tile_list", f.TileListPath.empty() ? TJson(nullptr) : TJson(f.TileListPath)}});
        TJson answer{{"fields", fields}, {"problems", archive->Problems()}};
        Session.Archive = std::move(archive);
        return answer;
    });
}

// Loads the .mim at Mim with its tile list as the desktop opens a field (the .map of the same
// name, else the .dat, else either in other letter case) into Field.
void LoadLoose(const std::string& Mim, TVellum& Field)
{
    const std::optional<std::string> tileList = FindTileList(Mim);
    if (!tileList)
        throw std::runtime_error(Mim + ": Map file (.dat or .map) not found!");
    Field.LoadMim(Mim);
    Field.LoadMap(*tileList);
}

void LoadFromArchive(int Index, TVellum& Field)
{
    if (!Session.Archive)
        throw std::logic_error("no archive is open");
    if (Index < 0 || static_cast<std::size_t>(Index) >= Session.Archive->Fields().size())
        throw std::out_of_range("the archive has no field " + std::to_string(Index));
    Session.Archive->LoadField(static_cast<std::size_t>(Index), Field);
}

// Shows Field from now on (the .mim Mim, or field ArchiveIndex of the archive open), composed of
// its static tiles with every layer shown, with its scene, which is read now: files that cannot
// be read are said in its problems.
TJson Show(std::unique_ptr<TVellum> Field, const std::string& Mim, std::optional<std::size_t> ArchiveIndex)
{
    Session.Field.reset();
    Session.ModTextures.reset();
    Session.ModLayout.reset();
    Session.Scene = ArchiveIndex ? LoadSceneFromArchive(*Session.Archive, *ArchiveIndex) : LoadSceneBeside(Mim);
    Session.Names = ArchiveIndex ? LoadNamesFromArchive(*Session.Archive, *ArchiveIndex) : LoadNamesBeside(Mim);
    const unsigned every = SceneWalkmesh | SceneGateways | SceneTriggers | SceneCamera;
    Session.Primitives = MakeScenePrimitives(Session.Scene, Field->OffsetX, Field->OffsetY, every, Session.Names);
    Session.Mim = Mim;
    Session.ArchiveIndex = ArchiveIndex;
    Session.Filter = MakeFilter(*Field, true, {});
    Session.Hidden.clear();
    Field->Render(Session.Filter.Visible, Session.Filter.Frames);
    TJson info = FieldInfo(*Field);
    Session.Field = std::move(Field);
    return info;
}

std::string OpenLooseField(const std::string& Mim)
{
    return Answer([&] {
        auto field = std::make_unique<TVellum>();
        LoadLoose(Mim, *field);
        return Show(std::move(field), Mim, std::nullopt);
    });
}

// The display path of field Index of the archive open, once it has been loaded: its .mim's.
std::string ArchivePath(int Index)
{
    return Session.Archive->Fields()[static_cast<std::size_t>(Index)].Path;
}

std::string OpenArchiveField(int Index)
{
    return Answer([&] {
        auto field = std::make_unique<TVellum>();
        LoadFromArchive(Index, *field);
        TJson info = Show(std::move(field), {}, static_cast<std::size_t>(Index));
        info["path"] = ArchivePath(Index);
        return info;
    });
}

// Composes the open field: the static tiles when Background, and each animation of Shown (pairs
// of id and frame, flat) in its frame, leaving out the layers that Hidden lists (their indices).
// Gives {} or {error} for an animation or a frame that the field does not have.
std::string Compose(bool Background, const val& Shown, const val& Hidden)
{
    return Answer([&] {
        TVellum& field = OpenField();
        const std::vector<int> shown = emscripten::vecFromJSArray<int>(Shown);
        std::vector<std::pair<int, int>> animations;
        for (std::size_t i = 0; i + 1 < shown.size(); i += 2)
            animations.emplace_back(shown[i], shown[i + 1]);
        TRenderFilter filter = MakeFilter(field, Background, animations);
        std::vector<std::uint8_t> hidden(field.Layers.size(), 0);
        for (const int layer : emscripten::vecFromJSArray<int>(Hidden))
            if (layer >= 0 && static_cast<std::size_t>(layer) < hidden.size())
                hidden[static_cast<std::size_t>(layer)] = 1;
        field.Render(filter.Visible, filter.Frames, hidden);
        Session.Filter = std::move(filter);
        Session.Hidden = std::move(hidden);
        return TJson::object();
    });
}

// Draws the lines of the overlays Overlays (ESceneOverlay bits) into Pixels (BGRA rows, top
// first, Width x Height), the box at (Left, Top) of the picture at Zoom: one view pixel wide at
// every zoom, as the tool draws them at 1x.
void DrawOverlays(std::vector<std::uint8_t>& Pixels, int Left, int Top, int Width, int Height, int Zoom,
                  unsigned Overlays)
{
    std::vector<TSceneLine> lines;
    for (const TSceneLine& line : Session.Primitives.Lines)
        if (SceneOverlayOf(line.Kind) & Overlays) {
            const auto toView = [&](TScenePoint P) { return TScenePoint{P.X * Zoom - Left, P.Y * Zoom - Top}; };
            lines.push_back({line.Kind, toView(line.A), toView(line.B)});
        }
    TSceneCanvas canvas;
    canvas.Top = Pixels.data();
    canvas.Stride = static_cast<std::ptrdiff_t>(4 * static_cast<std::size_t>(Width));
    canvas.Width = Width;
    canvas.Height = Height;
    canvas.Opaque = true;
    DrawSceneLines(canvas, lines);
}

// The box of Width x Height pixels at (Left, Top) of the picture the composed background makes at
// Zoom (1 .. 8), each background pixel a square, with the lines of the overlays Overlays over it:
// {width, height, pixels} (RGBA rows, top first, cut to the picture; the view valid until the
// next call), or {error}.
val ViewBox(int Left, int Top, int Width, int Height, int Zoom, unsigned Overlays)
{
    return Buffers([&](val& Answer) {
        const TDIB& dib = OpenField().RenderDib;
        if (std::find(ZoomLevels.begin(), ZoomLevels.end(), Zoom) == ZoomLevels.end())
            throw std::out_of_range("there is no zoom " + std::to_string(Zoom));
        // The box is at most as large as the picture, counted in 64 bits: sizes here are 32 bits.
        const std::int64_t w = std::clamp<std::int64_t>(std::int64_t{dib.Width()} * Zoom - Left, 0, Width);
        const std::int64_t h = std::clamp<std::int64_t>(std::int64_t{dib.Height()} * Zoom - Top, 0, Height);
        if (4 * w * h > static_cast<std::int64_t>(TDIB::MaxPixelBytes))
            throw std::length_error("The view is too large to show at zoom " + std::to_string(Zoom));
        Session.Pixels.assign(static_cast<std::size_t>(4 * w * h), 0);
        // The rasterizer draws into the bitmap's order: red and blue trade places after it.
        const EPixelOrder order = Overlays != 0 ? EPixelOrder::Bgra : EPixelOrder::Rgba;
        const TBoxSize size = CopyZoomedBox(dib, Left, Top, static_cast<int>(w), static_cast<int>(h), Zoom,
                                            Session.Pixels.data(), static_cast<std::ptrdiff_t>(4 * w), order);
        Session.Pixels.resize(4 * static_cast<std::size_t>(size.Width) * static_cast<std::size_t>(size.Height));
        if (Overlays != 0) {
            DrawOverlays(Session.Pixels, Left, Top, size.Width, size.Height, Zoom, Overlays);
            for (std::size_t i = 0; i < Session.Pixels.size(); i += 4)
                std::swap(Session.Pixels[i], Session.Pixels[i + 2]);
        }
        Answer.set("width", size.Width);
        Answer.set("height", size.Height);
        Answer.set("pixels", View(Session.Pixels));
    });
}

// The zoom maths of the faces: the level after a step, the largest level at which a background
// fits a view, the offset that keeps an anchor in place, and an offset kept within the picture.
int Step(int Zoom, int Direction) { return StepZoom(Zoom, Direction); }
int Fit(int Width, int Height, int ViewWidth, int ViewHeight) { return FitZoom(Width, Height, ViewWidth, ViewHeight); }
int Anchored(int Offset, int Anchor, int OldZoom, int NewZoom)
{
    return AnchoredOffset(Offset, Anchor, OldZoom, NewZoom);
}
int Clamped(int Offset, int Length, int Zoom, int View) { return ClampedOffset(Offset, Length, Zoom, View); }

// The gateway in use within reach of background point (X, Y) (exact, not rounded) in a view at
// Zoom: {index, text} naming its destination; {} when there is none.
std::string GatewayUnder(double X, double Y, int Zoom)
{
    return Answer([&] {
        const TVellum& field = OpenField();
        const std::optional<std::size_t> gateway =
            GatewayAt(Session.Scene, field.OffsetX, field.OffsetY, {X, Y}, GatewayReachPixels / std::max(Zoom, 1));
        if (!gateway)
            return TJson::object();
        const std::uint16_t destination = Session.Scene.Info->Gateways[*gateway].FieldId;
        return TJson{{"index", *gateway}, {"text", GatewayText(Session.Names, destination)}};
    });
}

// Where gateway Gateway of the field shown leads: {archive_index} or {mim}, with the arrival
// point {arrival: [v0, v1, v2]}; {problem} when it leads nowhere that can be shown.
std::string Walk(int Gateway)
{
    return Answer([&] {
        OpenField();
        const TGatewayTarget target =
            GatewayTarget(Session.Scene, Session.Names, static_cast<std::size_t>(std::max(Gateway, 0)),
                          Session.ArchiveIndex ? Session.Archive.get() : nullptr, Session.ArchiveIndex.value_or(0),
                          Session.Mim);
        if (!target.Found)
            return TJson{{"problem", target.Problem}};
        TJson answer{{"arrival", {target.Arrival.V0, target.Arrival.V1, target.Arrival.V2}}};
        if (Session.ArchiveIndex)
            answer["archive_index"] = target.ArchiveIndex;
        else
            answer["mim"] = target.Mim;
        return answer;
    });
}

// The point of the background (its pixels) where the scene point (V0, V1, V2) lies, as the
// field's camera projects it: {x, y}, or {} when it has no camera or the point cannot be placed.
std::string ScenePoint(int V0, int V1, int V2)
{
    return Answer([&] {
        const TVellum& field = OpenField();
        if (Session.Scene.Cameras.empty())
            return TJson::object();
        const TSceneVertex vertex{static_cast<std::int16_t>(V0), static_cast<std::int16_t>(V1),
                                  static_cast<std::int16_t>(V2)};
        const TSceneProjection projection(Session.Scene.Cameras.front(), field.OffsetX, field.OffsetY);
        const std::optional<TScenePoint> p = projection.ToImage(vertex);
        if (!p || !std::isfinite(p->X) || !std::isfinite(p->Y))
            return TJson::object();
        return TJson{{"x", p->X}, {"y", p->Y}};
    });
}

TJson TileJson(const TVellum& Field, const TTileHit& Hit)
{
    const TTileBox square = TileSquare(Field, *Hit.Tile), source = TileSourceBox(*Hit.Tile);
    const auto box = [](const TTileBox& Box) { return TJson::array({Box.Left, Box.Top, Box.Width, Box.Height}); };
    return {{"cells", TileCellTexts(Hit)}, {"record", Hit.Record}, {"drawn", Hit.Drawn}, {"square", box(square)},
            {"page", Hit.Tile->Page()},   {"palette", Hit.Tile->PaletteIndex()}, {"source", box(source)}};
}

// The tiles under pixel (X, Y) of the composed background, top first, as the tile inspector
// lists them (with the column headings), and which of them is the top one drawn (-1: none).
std::string Hits(int X, int Y)
{
    return Answer([&] {
        const TVellum& field = OpenField();
        const std::vector<TTileHit> hits =
            TilesAt(field, X, Y, Session.Filter.Visible, Session.Filter.Frames, Session.Hidden);
        TJson tiles = TJson::array();
        for (const TTileHit& hit : hits)
            tiles.push_back(TileJson(field, hit));
        const std::optional<TTileHit> top = TopDrawn(hits);
        int topIndex = -1;
        for (std::size_t i = 0; top && i < hits.size(); ++i)
            if (hits[i].Tile == top->Tile) {
                topIndex = static_cast<int>(i);
                break;
            }
        return TJson{{"columns", TileColumnNames}, {"tiles", tiles}, {"top", topIndex}};
    });
}

// Page Page of the open field's texture sheet through palette Palette, one byte a pixel as the
// desktop's preview shows it: {width, height, pixels} (RGBA), or {error}.
val TexturePage(int Palette, int Page)
{
    return Buffers([&](val& Answer) {
        const TVellum& field = OpenField();
        CheckSheetChoice(field, Palette, Page);
        const TColorTable& colours = field.Palettes[static_cast<std::size_t>(Palette)];
        const TDIB& sheet = field.TextureDib;
        const int left = Page * PageWidth, width = std::clamp(sheet.Width() - left, 0, PageWidth);
        Session.Pixels.resize(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(sheet.Height()));
        std::uint8_t* op = Session.Pixels.data();
        for (int y = 0; y < sheet.Height(); ++y) {
            const std::uint8_t* ip = sheet.ScanLine(y) + left;
            for (int x = 0; x < width; ++x, op += 4) {
                const TRGBQuad& c = colours[ip[x]];
                op[0] = c.Red;
                op[1] = c.Green;
                op[2] = c.Blue;
                op[3] = 255;
            }
        }
        Answer.set("width", width);
        Answer.set("height", sheet.Height());
        Answer.set("pixels", View(Session.Pixels));
    });
}

// The open field's palettes, one a row of 256 pixels: {width, height, pixels} (RGBA).
val PaletteRows()
{
    return Buffers([&](val& Answer) {
        const TVellum& field = OpenField();
        const int count = std::clamp(field.PaletteCount, 0, MaxPalettes);
        Session.Pixels.resize(std::size_t{4} * 256 * static_cast<std::size_t>(count));
        std::uint8_t* op = Session.Pixels.data();
        for (int p = 0; p < count; ++p)
            for (const TRGBQuad& c : field.Palettes[static_cast<std::size_t>(p)]) {
                op[0] = c.Red;
                op[1] = c.Green;
                op[2] = c.Blue;
                op[3] = 255;
                op += 4;
            }
        Answer.set("width", 256);
        Answer.set("height", count);
        Answer.set("pixels", View(Session.Pixels));
    });
}

TPngWriter::TSink FileSink()
{
    Session.File.clear();
    return [](const std::uint8_t* Data, std::size_t Size) {
        Session.File.insert(Session.File.end(), Data, Data + Size);
        return true;
    };
}

// The composed background as `vellum-tool render` writes it as PNG, byte for byte (RGBA with the
// pixels no drawn tile touched transparent when Transparent): {file}, or {error}.
val BackgroundPng(bool Transparent)
{
    return Buffers([&](val& Answer) {
        const TVellum& field = OpenField();
        std::vector<std::uint8_t> mask;
        if (Transparent)
            field.RenderCoverage(Session.Filter.Visible, Session.Filter.Frames, Session.Hidden, mask);
        WriteBackgroundPng(FileSink(), field.RenderDib, Transparent ? &mask : nullptr);
        Answer.set("file", View(Session.File));
    });
}

// The texture sheet through palette Palette (or its page Page when not negative) as `vellum-tool
// texture` writes it: {file}, or {error}.
val SheetPng(int Palette, int Page)
{
    return Buffers([&](val& Answer) {
        WriteSheetPng(FileSink(), OpenField(), Palette, Page < 0 ? std::nullopt : std::optional<int>(Page));
        Answer.set("file", View(Session.File));
    });
}

// A small picture of the static tiles of a field that is not shown (the .mim Mim, or field Index
// of the archive open when Mim is empty), at most MaxWidth x MaxHeight: {width, height, pixels},
// or {error}. The field shown stays as it is.
val Thumbnail(const std::string& Mim, int Index, int MaxWidth, int MaxHeight)
{
    return Buffers([&](val& Answer) {
        TVellum field;
        if (Mim.empty())
            LoadFromArchive(Index, field);
        else
            LoadLoose(Mim, field);
        const TRenderFilter filter = MakeFilter(field, true, {});
        field.Render(filter.Visible, filter.Frames);
        TBoxSize size;
        Session.Pixels = ReducedPicture(field.RenderDib, field.MapWidth, field.MapHeight, MaxWidth, MaxHeight, size);
        Answer.set("width", size.Width);
        Answer.set("height", size.Height);
        Answer.set("pixels", View(Session.Pixels));
    });
}

// --- The modding loop: layers out, a mod packed, checked and previewed, layers imported ---

// What the open field's output files are named after, as vellum-tool names them: an archive
// field's output name, else the .mim's file name without its extension.
std::string OutputName()
{
    OpenField();
    if (Session.ArchiveIndex)
        return Session.Archive->Fields()[*Session.ArchiveIndex].OutputName;
    const std::string name = Session.Mim.substr(Session.Mim.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The engine's progress told to the JavaScript function Tell(done, total).
TProgress ProgressTo(const val& Tell)
{
    return [Tell](std::size_t Done, std::size_t Total) { Tell(static_cast<double>(Done), static_cast<double>(Total)); };
}

// Writes the open field's layers into Folder as vellum-tool layers does (Scale 1 .. MaxLayerScale,
// Bleed as --bleed), telling Progress(done, total) after each image: {name}, the name the folder
// is given by default without "_layers".
std::string ExportLayerFolder(const std::string& Folder, int Scale, bool Bleed, const val& Progress)
{
    return Answer([&] {
        if (Scale < 1 || Scale > MaxLayerScale)
            throw std::out_of_range("The scale must be a whole number from 1 to " + std::to_string(MaxLayerScale));
        const std::string name = OutputName();
        ExportLayers(OpenField(), name, Folder, Scale, Bleed, ProgressTo(Progress));
        return TJson{{"name", name}};
    });
}

// The layout of the open field named Layout, with FFNx's language folder Language where the
// layout has them (ignored where it has none, as for an archive's field in vellum-tool).
TModLayout LayoutOf(const std::string& Layout, const std::string& Language)
{
    const std::optional<TModLayoutKind> kind = ModLayoutByName(Layout);
    if (!kind)
        throw std::invalid_argument("The layout must be one of " + ModLayoutNames() + ", not " + PrintableText(Layout));
    return TModLayout(*kind, OpenField(), OutputName(), HasLanguageFolders(*kind) ? Language : std::string());
}

// Packs the layer folder LayerFolder into the empty mod root Root as vellum-tool pack does
// (--alpha image when AlphaImage), telling Progress(done, total) after each image and texture:
// {name (the field's output name), written (paths under Root), scale, notes (pack's lines), summary}.
std::string PackLayerFolder(const std::string& LayerFolder, const std::string& Root, const std::string& Layout,
                            const std::string& Language, bool AlphaImage, const val& Progress)
{
    return Answer([&] {
        const TModLayout layout = LayoutOf(Layout, Language);
        TJson notes = TJson::array();
        if (const std::string warning = LanguageWarning(layout); !warning.empty())
            notes.push_back(warning);
        if (!layout.HoldsTiles())
            return TJson{{"name", OutputName()}, {"written", TJson::array()}, {"scale", 0}, {"notes", notes},
                         {"summary", std::string("The field has no tiles that a ") + ModLayoutName(layout.Kind()) +
                                         " texture holds: nothing to pack, nothing written"}};
        const TPackResult result =
            PackMod(OpenField(), layout, LayerFolder, Root, false, AlphaImage ? TPackAlpha::Image : TPackAlpha::Field,
                    ProgressTo(Progress));
        for (const std::string& note : PackNotes(result, layout.Kind()))
            notes.push_back(note);
        TJson written = TJson::array();
        for (const std::string& path : result.Written)
            written.push_back(path.compare(0, Root.size() + 1, Root + "/") == 0 ? path.substr(Root.size() + 1) : path);
        return TJson{{"name", OutputName()}, {"written", written}, {"scale", result.Scale}, {"notes", notes},
                     {"summary", std::to_string(result.Written.size()) +
                                     (result.Written.size() == 1 ? " texture" : " textures") + " for " +
                                     ModLayoutName(layout.Kind()) + " at scale " + std::to_string(result.Scale)}};
    });
}

// What vellum-tool check finds for the open field in Layout, with the mod under Root when it is
// not empty: {findings: [{severity, kind, text, tiles, file}], problems}.
std::string CheckForMod(const std::string& Root, const std::string& Layout, const std::string& Language)
{
    return Answer([&] {
        const TModLayout chosen = LayoutOf(Layout, Language);
        std::vector<TModLayout> all;
        for (const TModLayoutKind kind : {TModLayoutKind::Ffnx, TModLayoutKind::Tonberry, TModLayoutKind::Demaster})
            all.push_back(kind == chosen.Kind() ? chosen : TModLayout(kind, OpenField(), OutputName()));
        std::vector<TModFinding> findings;
        if (const std::string warning = LanguageWarning(chosen); !warning.empty())
            findings.push_back({TModSeverity::Warning, "language", warning, {}, {}});
        CheckFieldForMod(OpenField(), chosen, all, findings);
        if (!Root.empty())
            CheckModFiles(OpenField(), chosen, Root, findings);
        TJson list = TJson::array();
        int problems = 0;
        for (const TModFinding& f : findings) {
            problems += f.Severity == TModSeverity::Problem;
            list.push_back({{"severity", ModSeverityName(f.Severity)}, {"kind", f.Kind}, {"text", f.Text},
                            {"tiles", f.Tiles}, {"file", f.File}});
        }
        return TJson{{"findings", list}, {"problems", problems}};
    });
}

// The square that tile Tile (its index in the tile list) covers in the background: {square}.
std::string TileBox(int Tile)
{
    return Answer([&] {
        const TVellum& field = OpenField();
        if (Tile < 0 || Tile >= field.TileCount || static_cast<std::size_t>(Tile) >= field.Tiles.size())
            throw std::out_of_range("The field has no tile " + std::to_string(Tile));
        const TTileBox box = TileSquare(field, field.Tiles[static_cast<std::size_t>(Tile)]);
        return TJson{{"square", {box.Left, box.Top, box.Width, box.Height}}};
    });
}

// The language of the open field, as its archive names it (empty for a loose field).
std::string FieldLanguage()
{
    return Session.ArchiveIndex ? Session.Archive->Fields()[*Session.ArchiveIndex].Language : std::string();
}

// Reads the mod under Root for the open field as the desktop's preview does (the layout whose
// files are there, the field's language folder first): {scale, zoom (ZoomForScale), layout,
// notes (the files missing and the stand-ins read)}.
std::string OpenMod(const std::string& Root)
{
    return Answer([&] {
        const TVellum& field = OpenField();
        Session.ModTextures.reset();
        Session.ModLayout.reset();
        const TFoundModLayout found = FindModLayout(field, OutputName(), FieldLanguage(), Root);
        auto layout = std::make_unique<TModLayout>(found.Kind, field, OutputName(), found.Language);
        auto textures = std::make_unique<TModTextures>(*layout, Root);
        TJson notes = TJson::array();
        const int scale = textures->Scale();
        for (const std::string& missing : textures->MissingFiles())
            notes.push_back(PrintableText(missing) + ": not found; the field's own texels are drawn there" +
                            (scale > 1 ? ", scaled " + std::to_string(scale) + " times" : std::string()));
        for (const TModFile& standIn : textures->StandIns())
            notes.push_back(StandInNote(standIn));
        Session.ModLayout = std::move(layout);
        Session.ModTextures = std::move(textures);
        Session.ModLayoutsWithFiles = found.LayoutsWithFiles;
        return TJson{{"scale", scale}, {"zoom", ZoomForScale(scale)}, {"layout", ModLayoutName(found.Kind)},
                     {"notes", notes}};
    });
}

const TModTextures& OpenModTextures()
{
    if (!Session.ModTextures)
        throw std::logic_error("no mod is open");
    return *Session.ModTextures;
}

THiresFilter ModFilter() { return {Session.Filter.Visible, Session.Filter.Frames, Session.Hidden}; }

// The box of the view at Zoom through the mod, as View gives the field's own (the desktop's mod
// view: each view pixel the mod's pixel under its corner), with what the status bar says of it:
// {width, height, pixels, status}, or {error}.
val ModViewBox(int Left, int Top, int Width, int Height, int Zoom)
{
    return Buffers([&](val& Answer) {
        const TVellum& field = OpenField();
        const TModTextures& textures = OpenModTextures();
        if (std::find(ZoomLevels.begin(), ZoomLevels.end(), Zoom) == ZoomLevels.end())
            throw std::out_of_range("there is no zoom " + std::to_string(Zoom));
        const std::int64_t w = std::clamp<std::int64_t>(std::int64_t{field.MapWidth} * Zoom - Left, 0, Width);
        const std::int64_t h = std::clamp<std::int64_t>(std::int64_t{field.MapHeight} * Zoom - Top, 0, Height);
        if (Left < 0 || Top < 0)
            throw std::out_of_range("the view lies outside the picture");
        if (4 * w * h > static_cast<std::int64_t>(TDIB::MaxPixelBytes))
            throw std::length_error("The view is too large to show at zoom " + std::to_string(Zoom));
        Session.Pixels.assign(static_cast<std::size_t>(4 * w * h), 0);
        ComposeHiresView(field, textures, textures.Scale(), ModFilter(), Zoom,
                         TPixelBox{Left, Top, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                         Session.Pixels.data(), static_cast<std::ptrdiff_t>(4 * w), Session.Band);
        for (std::size_t i = 0; i < Session.Pixels.size(); i += 4)
            std::swap(Session.Pixels[i], Session.Pixels[i + 2]);
        Answer.set("width", static_cast<int>(w));
        Answer.set("height", static_cast<int>(h));
        Answer.set("pixels", View(Session.Pixels));
        Answer.set("status", ModStatusText(*Session.ModLayout, textures, Session.ModLayoutsWithFiles, Zoom));
    });
}

// The background composed through the mod at its scale as PNG, as the desktop's Save Image writes
// it on the mod view (with the pixels no drawn tile touches transparent when Transparent): {file}.
val ModPng(bool Transparent)
{
    return Buffers([&](val& Answer) {
        const TModTextures& textures = OpenModTextures();
        TDIB image;
        std::vector<std::uint8_t> coverage;
        ComposeHiresImage(OpenField(), textures, textures.Scale(), ModFilter(), image, Transparent ? &coverage : nullptr);
        WriteBackgroundPng(FileSink(), image, Transparent ? &coverage : nullptr);
        Answer.set("file", View(Session.File));
    });
}

// Reads the edited 1x images of the layer folder Folder into a fresh copy of the open field's
// texture sheet, losslessly, as vellum-tool import does: {mim (its .mim's bytes), mim_name,
// tile_list (the field's tile list's bytes, as they are), tile_list_name, notes (import's lines),
// summary}, or {error} (nothing made). The field shown stays as it was.
val ImportLayerFolder(const std::string& Folder)
{
    return Buffers([&](val& Answer) {
        OpenField();
        TVellum field;
        std::string tileList;
        if (Session.ArchiveIndex) {
            LoadFromArchive(static_cast<int>(*Session.ArchiveIndex), field);
            tileList = Session.Archive->Fields()[*Session.ArchiveIndex].TileListPath;
            const std::vector<TArchiveEntry>& entries = Session.Archive->Entries();
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [&](const TArchiveEntry& E) { return E.Path == tileList; });
            if (entry == entries.end())
                throw std::runtime_error(tileList + ": Map file (.dat or .map) not found!");
            Session.TileList = Session.Archive->ReadEntry(static_cast<std::size_t>(entry - entries.begin()));
        } else {
            LoadLoose(Session.Mim, field);
            tileList = *FindTileList(Session.Mim);
            Session.TileList = std::move(ReadFile(tileList).Bytes());
        }
        TLayerImport result;
        try {
            result = ImportLayers(field, Folder);
        } catch (const ELayerFolderError& e) {
            throw std::runtime_error(e.File() + ": " + e.what());
        }
        Session.File = field.SaveMimToMemory();
        const std::string name = OutputName();
        std::string extension = tileList.substr(tileList.find_last_of('/') + 1);
        extension = extension.find('.') == std::string::npos ? std::string() : extension.substr(extension.find_last_of('.'));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        val notes = val::array();
        for (const std::string& note : ImportNotes(result))
            notes.call<void>("push", note);
        const std::int64_t changed = result.Report.ChangedBytes;
        Answer.set("mim", View(Session.File));
        Answer.set("mim_name", name + ".mim");
        Answer.set("tile_list", View(Session.TileList));
        Answer.set("tile_list_name", name + extension);
        Answer.set("notes", notes);
        Answer.set("summary", std::to_string(ImportedImages(result)) + " of " + std::to_string(result.Groups.size()) +
                                  " layers read, " + std::to_string(changed) + (changed == 1 ? " byte" : " bytes") +
                                  " of the texture sheet changed");
    });
}

} // namespace

EMSCRIPTEN_BINDINGS(vellum)
{
    emscripten::function("FindFields", &FieldsOfFolder);
    emscripten::function("OpenArchive", &OpenArchive);
    emscripten::function("OpenField", &OpenLooseField);
    emscripten::function("OpenArchiveField", &OpenArchiveField);
    emscripten::function("Compose", &Compose);
    emscripten::function("View", &ViewBox);
    emscripten::function("StepZoom", &Step);
    emscripten::function("FitZoom", &Fit);
    emscripten::function("AnchoredOffset", &Anchored);
    emscripten::function("ClampedOffset", &Clamped);
    emscripten::function("Hits", &Hits);
    emscripten::function("TexturePage", &TexturePage);
    emscripten::function("Palettes", &PaletteRows);
    emscripten::function("BackgroundPng", &BackgroundPng);
    emscripten::function("SheetPng", &SheetPng);
    emscripten::function("Thumbnail", &Thumbnail);
    emscripten::function("GatewayAt", &GatewayUnder);
    emscripten::function("Walk", &Walk);
    emscripten::function("ScenePoint", &ScenePoint);
    emscripten::function("ExportLayers", &ExportLayerFolder);
    emscripten::function("Pack", &PackLayerFolder);
    emscripten::function("Check", &CheckForMod);
    emscripten::function("TileBox", &TileBox);
    emscripten::function("OpenMod", &OpenMod);
    emscripten::function("ModView", &ModViewBox);
    emscripten::function("ModPng", &ModPng);
    emscripten::function("ImportLayers", &ImportLayerFolder);
}
