#include "demo_scenes.h"

#include "demo_fields.h"
#include "scene_formats.h"

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TPixel {
    double X, Y; // background pixel
};

// A gateway's exit line in this field's pixels, where it leads, and where it puts the character
// down there (in the destination's pixels).
struct TDemoGateway {
    TPixel A, B;
    std::uint16_t Field;
    TPixel Arrival;
};

struct TDemoTrigger {
    TPixel A, B;
    std::uint8_t Door;
};

// A field's camera and floor. The camera looks along its z axis, turned about the x axis by the
// angle whose sine and cosine (4096 = 1.0) are Sin and Cos, from Height units above the floor.
struct TDemoPlace {
    std::string Name;
    int Width, Height; // the background, centred on tile-list (0, 0)
    std::int16_t Sin, Cos;
    std::int32_t CameraHeight;
    std::uint16_t Zoom;
    std::vector<std::array<TPixel, 4>> Quads; // floor quads, corners in order round the quad
    std::vector<TDemoGateway> Gateways;
    std::vector<TDemoTrigger> Triggers;
};

// A row of Columns floor quads between the lines y = Y0 (from X00 to X01) and y = Y1 (X10 to X11).
void AddRow(std::vector<std::array<TPixel, 4>>& Quads, double Y0, double X00, double X01, double Y1, double X10,
            double X11, int Columns, const std::vector<int>& Skip = {})
{
    for (int c = 0; c < Columns; ++c) {
        bool skipped = false;
        for (int s : Skip)
            skipped = skipped || s == c;
        if (skipped)
            continue;
        const double u0 = double(c) / Columns, u1 = double(c + 1) / Columns;
        Quads.push_back({{{X00 + (X01 - X00) * u0, Y0}, {X00 + (X01 - X00) * u1, Y0}, {X10 + (X11 - X10) * u1, Y1},
                          {X10 + (X11 - X10) * u0, Y1}}});
    }
}

std::vector<TDemoPlace> Places()
{
    std::vector<TDemoPlace> places;

    // The study: the boards between the armchair and the plant, from the back wall (y 208) to
    // the front; its exits are the front edge (towards the plaza) and the gap behind the plant
    // (to the harbour). Its horizon is at y 120, where the boards run to.
    TDemoPlace study{"demo1_study", 480, 320, 508, 4064, 1500, 320, {}, {}, {}};
    AddRow(study.Quads, 214, 160, 380, 260, 152, 384, 4);
    AddRow(study.Quads, 260, 152, 384, 312, 150, 388, 4);
    study.Gateways = {{{150, 312}, {388, 312}, 2, {512, 600}}, {{380, 214}, {384, 260}, 1, {352, 250}}};
    places.push_back(study);

    // The harbour: the pier running out to the boat's side, and the quay in front of the water;
    // the pier's end leads to the plaza, the quay's left end to the study. The sea's horizon is
    // at y 195, below the screen's centre.
    TDemoPlace harbour{"demo2_harbour", 512, 352, -243, 4089, 1000, 320, {}, {}, {}};
    AddRow(harbour.Quads, 230, 334, 372, 265, 321, 390, 1);
    AddRow(harbour.Quads, 265, 321, 390, 300, 306, 408, 1);
    AddRow(harbour.Quads, 300, 150, 306, 318, 150, 306, 2);
    AddRow(harbour.Quads, 300, 306, 408, 318, 306, 408, 1);
    AddRow(harbour.Quads, 300, 408, 500, 318, 408, 500, 2);
    harbour.Gateways = {{{334, 230}, {372, 230}, 2, {368, 600}}, {{150, 300}, {150, 318}, 0, {370, 240}}};
    places.push_back(harbour);

    // The plaza: the cobbles from the houses' feet (y 566) to the front, less the fountain; the
    // tower's door leads to the study, the brick house's door to the harbour. Every painted door
    // has a trigger just in front of it. The horizon is at the hills, y 280.
    TDemoPlace plaza{"demo3_plaza", 1024, 768, 1265, 3896, 1500, 320, {}, {}, {}};
    AddRow(plaza.Quads, 566, 0, 1024, 640, 0, 1024, 8);
    AddRow(plaza.Quads, 640, 0, 1024, 766, 0, 1024, 8, {3, 4});
    plaza.Gateways = {{{492, 566}, {533, 566}, 0, {270, 300}}, {{354, 566}, {382, 566}, 1, {352, 282}}};
    plaza.Triggers = {{{486, 574}, {539, 574}, 0}, {{348, 574}, {388, 574}, 1}, {{60, 574}, {100, 574}, 2},
                      {{204, 574}, {244, 574}, 3}, {{636, 574}, {676, 574}, 4}, {{936, 574}, {968, 574}, 5}};
    places.push_back(plaza);
    return places;
}

void Put(Bytes& Out, std::size_t At, std::int64_t Value, int Size)
{
    for (int b = 0; b < Size; ++b)
        Out[At + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(Value) >> (8 * b));
}

std::int16_t Word(double Value)
{
    const long rounded = std::lround(Value);
    if (rounded < INT16_MIN || rounded > INT16_MAX)
        throw std::range_error("a demo scene coordinate does not fit 16 bits");
    return static_cast<std::int16_t>(rounded);
}

// The floor point (second word 0) that Place's camera shows at background pixel P: the ray
// through P meets the floor where zoom * (h - s z) / (c z) is P's row in tile-list coordinates.
TSceneVertex FloorPoint(const TDemoPlace& Place, TPixel P)
{
    const double s = Place.Sin / CameraUnit, c = Place.Cos / CameraUnit;
    const double bx = P.X - Place.Width / 2.0, by = P.Y - Place.Height / 2.0;
    const double z = Place.Zoom * Place.CameraHeight / (by * c + Place.Zoom * s);
    if (!(z > 0.0))
        throw std::range_error("a demo floor point lies above the horizon");
    return {Word(bx * c * z / Place.Zoom), 0, Word(z)};
}

void PutVertex(Bytes& Out, std::size_t At, const TSceneVertex& V)
{
    Put(Out, At, V.V0, 2);
    Put(Out, At + 2, V.V1, 2);
    Put(Out, At + 4, V.V2, 2);
}

Bytes CameraBytes(const TDemoPlace& Place)
{
    Bytes ca(CameraEntryBytes, 0);
    const std::int16_t axes[3][3] = {{4096, 0, 0}, {0, Place.Cos, static_cast<std::int16_t>(-Place.Sin)}, {0, Place.Sin, Place.Cos}};
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t k = 0; k < 3; ++k)
            Put(ca, CameraAxesAt + 6 * a + 2 * k, axes[a][k], 2);
    Put(ca, CameraZCopyAt, Place.Cos, 2);
    Put(ca, CameraPositionAt + 4, Place.CameraHeight, 4); // position: 0, height, 0
    Put(ca, CameraZoomAt, Place.Zoom, 2);
    Put(ca, CameraZoomCopyAt, Place.Zoom, 2);
    return ca;
}

Bytes WalkmeshBytes(const TDemoPlace& Place)
{
    // Two triangles a quad, wound the same way round as its corners; triangles that share an
    // edge (the same two vertices) are each other's neighbours across it.
    std::vector<std::array<TSceneVertex, 3>> triangles;
    for (const auto& q : Place.Quads) {
        std::array<TSceneVertex, 4> v;
        for (std::size_t k = 0; k < 4; ++k)
            v[k] = FloorPoint(Place, q[k]);
        triangles.push_back({v[0], v[1], v[2]});
        triangles.push_back({v[0], v[2], v[3]});
    }
    const auto key = [](const TSceneVertex& A, const TSceneVertex& B) {
        const auto pack = [](const TSceneVertex& V) { return std::int64_t{V.V0} * 65536 + V.V2; };
        return std::pair(std::min(pack(A), pack(B)), std::max(pack(A), pack(B)));
    };
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> edges;
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (std::size_t k = 0; k < 3; ++k)
            edges[key(triangles[t][k], triangles[t][(k + 1) % 3])].push_back(t);

    const std::size_t count = triangles.size();
    Bytes id(WalkCountBytes + (WalkTriangleBytes + WalkNeighbourBytes) * count, 0);
    Put(id, 0, static_cast<std::int64_t>(count), 4);
    for (std::size_t t = 0; t < count; ++t)
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t at = WalkCountBytes + WalkTriangleBytes * t + WalkVertexBytes * k;
            PutVertex(id, at, triangles[t][k]);
            Put(id, at + WalkPadAt, triangles[t][0].V2, 2); // the pad word holds vertex 0's third word
            const std::vector<std::size_t>& shared = edges[key(triangles[t][k], triangles[t][(k + 1) % 3])];
            std::uint16_t next = WalkBlocked;
            for (const std::size_t other : shared)
                if (other != t)
                    next = static_cast<std::uint16_t>(other);
            Put(id, WalkCountBytes + WalkTriangleBytes * count + WalkNeighbourBytes * t + 2 * k, next, 2);
        }
    return id;
}

Bytes InfBytes(const TDemoPlace& Place, const std::vector<TDemoPlace>& All)
{
    // The PC release's form, its name cut to fit with its NUL.
    const TInfLayout& layout = InfLayouts[0];
    static_assert(InfLayouts[0].Form == EInfForm::Pc676);
    Bytes inf(static_cast<std::size_t>(layout.Form), 0);
    for (std::size_t i = 0; i < Place.Name.size() && i + 1 < InfNameBytes; ++i)
        inf[i] = static_cast<std::uint8_t>(Place.Name[i]);
    Put(inf, layout.FocusHeight, 200, 2); // normal
    // Every camera range is the whole background: top, bottom, right, left; the screen ranges
    // are the screen, (0, 224, 320, 0).
    for (std::size_t r = 0; r < InfCameraRanges; ++r) {
        const std::size_t at = layout.CameraRanges + InfRangeBytes * r;
        Put(inf, at, -Place.Height / 2, 2);
        Put(inf, at + 2, Place.Height / 2, 2);
        Put(inf, at + 4, Place.Width / 2, 2);
        Put(inf, at + 6, -Place.Width / 2, 2);
    }
    for (std::size_t r = 0; r < InfScreenRanges; ++r) {
        Put(inf, layout.ScreenRanges + InfRangeBytes * r + 2, 224, 2);
        Put(inf, layout.ScreenRanges + InfRangeBytes * r + 4, 320, 2);
    }
    for (std::size_t g = 0; g < InfGateways; ++g) {
        const std::size_t at = layout.Gateways + layout.GatewayBytes * g;
        Put(inf, at + GatewayFieldIdAt, GatewayUnused, 2);
        for (std::size_t k = 0; k < 4; ++k)
            Put(inf, at + GatewayUnknownWordsAt + 2 * k, GatewayUnused, 2);
        if (g >= Place.Gateways.size())
            continue;
        const TDemoGateway& gateway = Place.Gateways[g];
        PutVertex(inf, at + GatewayVertex1At, FloorPoint(Place, gateway.A));
        PutVertex(inf, at + GatewayVertex2At, FloorPoint(Place, gateway.B));
        PutVertex(inf, at + GatewayDestinationAt, FloorPoint(All.at(gateway.Field), gateway.Arrival));
        Put(inf, at + GatewayFieldIdAt, gateway.Field, 2);
    }
    for (std::size_t t = 0; t < InfTriggers; ++t) {
        const std::size_t at = layout.Triggers + InfTriggerBytes * t;
        inf[at + TriggerDoorAt] = TriggerNoDoor;
        if (t >= Place.Triggers.size())
            continue;
        PutVertex(inf, at + TriggerCorner1At, FloorPoint(Place, Place.Triggers[t].A));
        PutVertex(inf, at + TriggerCorner2At, FloorPoint(Place, Place.Triggers[t].B));
        inf[at + TriggerDoorAt] = Place.Triggers[t].Door;
    }
    return inf;
}

} // namespace

std::vector<std::string> DemoFieldNames()
{
    std::vector<std::string> names;
    for (const TDemoPlace& place : Places())
        names.push_back(place.Name);
    return names;
}

std::vector<TDemoScene> MakeDemoSceneData()
{
    const std::vector<TDemoPlace> places = Places();
    std::vector<TDemoScene> scenes;
    for (const TDemoPlace& place : places)
        scenes.push_back({place.Name, InfBytes(place, places), CameraBytes(place), WalkmeshBytes(place)});
    return scenes;
}

std::vector<TDemoFile> MakeDemoScenes()
{
    std::vector<TDemoFile> files;
    std::string maplist;
    for (TDemoScene& scene : MakeDemoSceneData()) {
        maplist += scene.Field + "\r\n";
        if (scene.Field == "demo2_harbour")
            continue;
        files.push_back({scene.Field + ".ca", std::move(scene.Camera)});
        files.push_back({scene.Field + ".id", std::move(scene.Walkmesh)});
        files.push_back({scene.Field + ".inf", std::move(scene.Inf)});
    }
    files.push_back({"maplist", {maplist.begin(), maplist.end()}});
    return files;
}
