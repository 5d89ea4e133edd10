// Running vellum-tool from the tests, and the engine's view of the same files.
#pragma once

#include "field_background.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TToolRun {
    int Code = -1;
    QByteArray Out;
    QByteArray Err;
};

// Bounds for one run of the tool.
struct TToolLimits {
    int TimeoutSeconds = 240;      // a run still going then has hung: it is killed
    std::uint64_t AddressSpace = 0; // bytes of address space the tool may take; 0: no limit
};

// Runs vellum-tool with Arguments in the folder WorkingDir (the test's own when empty). Fails the
// test when the tool does not end normally (a crash, or a hang past Limits.TimeoutSeconds).
TToolRun RunTool(const QStringList& Arguments, const QString& WorkingDir = {}, const TToolLimits& Limits = {});

// A demo field's file from the build's demo folder.
QString DemoFile(const char* Name);

// A field loaded by the engine from a .mim and its tile list.
std::unique_ptr<TVellum> LoadField(const QString& Mim, const QString& TileList);

// The filter the viewer builds: the static tiles when Background is set, plus each animation
// of Shown ({id, frame}) in its frame.
struct TFilter {
    TAnimSet Visible;
    std::vector<std::uint8_t> Frames;
};
TFilter Filter(const TVellum& Field, bool Background, const std::vector<std::pair<int, int>>& Shown);

QByteArray ReadAll(const QString& Path);
void WriteAll(const QString& Path, const QByteArray& Bytes);
QByteArray ToBytes(const std::vector<std::uint8_t>& Bytes);

// The pixel (X, Y) of a 32-bit engine bitmap as a Qt colour.
QRgb PixelOf(const TDIB& Bitmap, int X, int Y);
