#pragma once

#include <QString>

// The texts that tell where renamed labels show up, which depends on the audio
// backend in use: its name as openAudioBackend() gives it ("simulated",
// "jack", "pipewire"). Any other name gets the simulated set's texts. All of
// them are kept here, together.
struct BackendTexts {
    QString help;           // under the channel table
    QString aboutParagraph; // the first paragraph of the About dialog's credits
};

BackendTexts backendTexts(const QString& backendName);
