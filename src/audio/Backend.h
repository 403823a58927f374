#pragma once

#include "audio/Hal.h"

#include <QString>
#include <memory>

// Opens the audio backend the program runs on. With no backend chosen this is
// the simulated device set ($QVIO_SIM_DEVICES or the built-in set).
struct AudioBackend {
    std::unique_ptr<Hal> hal;
    QString name; // "simulated", "jack", shown in --help and the self-test
};

AudioBackend openAudioBackend();
