#pragma once

#include <QDateTime>
#include <QString>

#include "config/ConfigImage.h"
#include "core/Settings.h"

// The sixteen models a new configuration can be made for, and the defaults it gets.
struct ModelInfo {
    int tag;           // 0..15, the order of the New menu
    const char* text;  // menu caption and device name, e.g. "Vtr-2E20-M"
    int inputCount;    // measured power inputs, 1 or 2
    bool modem;
    float rating;  // amperes
};

constexpr int kModelCount = 16;

// Row `tag` (0..15); throws AssertionFailure for any other tag.
const ModelInfo& ModelByTag(int tag);
// The model whose text is exactly `text` (case matters); nullptr when there is none.
const ModelInfo* FindModel(const QString& text);

// Writes every default of a new configuration that does not depend on the model, section by
// section in page order. Template texts longer than their field are cut to fit; the Time
// section gets `now`. Leaves alone the firmware version, the Header's reserved bytes, the low
// current alarms and the bytes behind the outlet names and AutoPing addresses.
void ApplyTemplate(ConfigImage& image, const InstallationSettings& settings, const QDateTime& now);

// Writes the version text "1.60", the rating (also as both high current alarms), the number of
// inputs and the modem flag.
void ApplyModel(ConfigImage& image, int inputCount, bool modem, float rating);

// The whole New sequence on an image: template, model text as the device name, model.
void MakeNewConfiguration(ConfigImage& image, const ModelInfo& model,
                          const InstallationSettings& settings,
                          const QDateTime& now = QDateTime::currentDateTime());
