#pragma once

#include <QString>
#include <QStringList>

class Defaults;

// Whether the label agent (quorvel-io --agent) starts with the user's session,
// and switching that for this user ("Keep Labels After Restart"). The choice is
// kept in the user's defaults (chosenKey).
//
// Where systemd runs the user's services: its user unit quorvel-io-agent.service
// (systemctl --user enable|disable --now). Elsewhere: the XDG autostart entry
// quorvel-io-agent.desktop, installed in $XDG_CONFIG_DIRS/autostart for every
// user, which runs the agent with --autostart: it quits at once unless the user
// chose to keep labels; a per-user entry of the same name in
// $XDG_CONFIG_HOME/autostart with Hidden=true switches it off as well. A copy
// of the program that is not installed (the relocatable bundle) writes its own
// per-user unit or entry that runs it. Everything it touches is named by
// Places, so that tests can point it at a temporary home.
class AgentAutostart {
public:
    static constexpr char unitName[] = "quorvel-io-agent.service";
    static constexpr char entryName[] = "quorvel-io-agent.desktop";
    static constexpr char chosenKey[] = "KeepLabelsAfterRestart";

    struct Places {
        QString configHome;     // $XDG_CONFIG_HOME, else ~/.config
        QStringList configDirs; // $XDG_CONFIG_DIRS, else /etc/xdg
        QStringList unitDirs;   // where systemd finds user units besides configHome/systemd/user
        QString systemctl;      // systemctl, when systemd runs this user's services; else empty
        QString program;        // this program, run by the entries written per user
        QString agentLock;      // the lock the running agent holds (audio/Backend.h)
    };
    // The places of this session, for the agent of the audio servers it names.
    static Places ofThisSession();

    AgentAutostart(Places places, Defaults& defaults) : places_(std::move(places)), defaults_(defaults) {}
    // Whether an agent started by the session (--autostart) is to run.
    static bool chosen(const Defaults& defaults);

    bool enabled() const;
    // On: the agent starts with every session from now on and runs now. Off:
    // neither. An error text, empty on success.
    QString setEnabled(bool on) const;

private:
    bool systemd() const { return !places_.systemctl.isEmpty(); }
    QString userEntryPath() const;
    QString installedEntryPath() const;
    bool unitInstalled() const;
    QString runSystemctl(const QStringList& args, int* exitCode = nullptr) const;
    QString writeUserFile(const QString& path, const QByteArray& content) const;
    void stopRunningAgent() const;

    Places places_;
    Defaults& defaults_;
};
