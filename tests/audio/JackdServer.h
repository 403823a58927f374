/*
 * Runs jackd as the tests' server, reporting when it is not installed and removing its leftover
 * files before launch and after a stop.
 */
#pragma once

#include "JackServer.h"

// jackd (jackd2) with the dummy driver.
class JackdServer final : public JackServer {
public:
    explicit JackdServer(QString name) : JackServer(std::move(name)) {}
    // Stops here because stop() calls cleanUp(), whose override no longer exists once the base
    // destructor runs.
    ~JackdServer() override { stop(); }

    QString missing() const override;
    const char* kind() const override { return "jackd"; }

protected:
    void launch(QProcess& process) override;
    void cleanUp() override;
};
