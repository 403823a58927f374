#pragma once

#include <QByteArray>

// The anchor certificates (PEM) built into this program: the only roots an
// update's signature may chain to. Fixed when the program is built.
namespace SigningAnchors {
QByteArray pem();
}
