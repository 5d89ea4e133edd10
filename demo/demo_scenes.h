// The demo fields' scenes: a walkmesh on each painted floor, gateways at the exits and doors
// leading to the other demo fields, door triggers in front of the plaza's painted doors, and a
// camera, all consistent with the projection so that an overlay lines up with the painting.
// Field numbers: 0 demo1_study, 1 demo2_harbour, 2 demo3_plaza (the maplist's order).
//
// Each floor is laid out in background pixels and carried onto the floor plane (second word 0)
// through the inverse of the field's camera, so the walkmesh projects back onto those pixels to
// within a fraction of a pixel (the vertices are whole units).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDemoFile;

// One field's scene files as the PC release stores them.
struct TDemoScene {
    std::string Field;                // e.g. "demo1_study"
    std::vector<std::uint8_t> Inf;    // the 676-byte form
    std::vector<std::uint8_t> Camera; // one entry
    std::vector<std::uint8_t> Walkmesh;
};

// The demo fields' names in field-number order.
std::vector<std::string> DemoFieldNames();

// Every demo field's scene, in field-number order. Deterministic.
std::vector<TDemoScene> MakeDemoSceneData();

// The loose scene files written beside the demo fields: NAME.inf, NAME.ca, NAME.id of the fields
// with a .map (demo2_harbour keeps its scene in the sections of its .dat), and "maplist", the
// names in number order, one a line ending in CR LF.
std::vector<TDemoFile> MakeDemoScenes();
