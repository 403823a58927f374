#pragma once

#include "audio/Hal.h"

#include <QString>
#include <memory>

// Opens the audio backend the program runs on, chosen by $QVIO_AUDIO ("sim",
// "jack" or "pipewire"; the command line's --audio= sets it). With no choice:
// PipeWire when its server answers, else JACK when a server answers (never
// starting one), else the simulated device set ($QVIO_SIM_DEVICES or the
// built-in set). A backend's library is loaded only once its socket is there.
struct AudioBackend {
    std::unique_ptr<Hal> hal;
    QString name;  // "simulated", "jack", "pipewire", shown in --help and the self-test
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

// The lock file by which one process of this user takes `role` ("agent") for
// the audio servers the environment names: the JACK server and the PipeWire
// server, whichever of them it runs on. In the program's state folder; loads
// no backend.
QString audioServersLockPath(const QString& role);

// Why the requested backend cannot be had at all (an unknown name, JACK asked
// of a build without it); empty when it can. Asks no server.
QString audioBackendRequestError();
