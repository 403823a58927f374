#pragma once

#include "audio/Hal.h"

#include <QString>
#include <memory>

// Opens the audio backend the program runs on, chosen by $QVIO_AUDIO ("sim" or
// "jack"; the command line's --audio= sets it). With no choice: JACK when a
// server answers (never starting one), else the simulated device set
// ($QVIO_SIM_DEVICES or the built-in set).
struct AudioBackend {
    std::unique_ptr<Hal> hal;
    QString name;  // "simulated", "jack", shown in --help and the self-test
    QString error; // why no backend was opened (hal is null then)
};

AudioBackend openAudioBackend();

// What openAudioBackend() would open now, for --help: the backend's name and a
// short description ("jack (server \"default\")"), or an error.
struct AudioBackendChoice {
    QString name;
    QString description;
    QString error;
};
AudioBackendChoice chooseAudioBackend();

// Why the requested backend cannot be had at all (an unknown name, JACK asked
// of a build without it); empty when it can. Asks no server.
QString audioBackendRequestError();
