#!/bin/sh
# The administrator's side of an installation, for real but in private. Run as
# root under "unshare --mount --propagation private", it makes this machine
# look like one where the program is installed with its administrator helper,
# then runs the given command as the unprivileged user "nobody". Everything it
# mounts goes with the namespace.
#
#   admin-sandbox.sh SANDBOX HELPER_PATH PKEXEC SUDO COMMAND...
#
# SANDBOX, a folder the test prepared, holds:
#   helper        the built administrator helper, put at HELPER_PATH
#   stand-in      the stand-in for pkexec
#   actions/      the polkit actions, seen as /usr/share/polkit-1/actions
#   agent/        the stand-in agent's answers and notes, seen as /run/qvio-agent
#   opt/          root's applications folder, seen as /opt
#   tmp/          the user's temporary folder and home, seen as /tmp
#   sudoers.d/    seen as /etc/sudoers.d
#   shadow        seen as /etc/shadow (the user's test password)
#   namespace     written: the namespace's id, for the test to end what runs in it
# PKEXEC is "stand-in", "real" (pkexec without a polkit daemon to ask) or
# "none"; SUDO is "real" or "none".
set -eu
sandbox=$1
helper=$2
pkexec=$3
sudo=$4
shift 4

readlink /proc/self/ns/mnt > "$sandbox/namespace"

# A private /run: no system bus (pkexec can reach no polkit daemon), room for
# sudo's time stamps, and a place for files that must be set-user-ID root.
mount -t tmpfs -o mode=0755 qvio-run /run
mkdir -p /run/qvio-agent /run/qvio-bin /run/qvio-overlay/upper /run/qvio-overlay/work
mount --bind "$sandbox/agent" /run/qvio-agent

# The helper at its installed path, root's alone; what already is in the
# folders above stays visible.
above=$(dirname "$helper")
while [ ! -d "$above" ]; do above=$(dirname "$above"); done
rest=${helper#"$above"/}
install -d -m 0755 "/run/qvio-overlay/upper/$(dirname "$rest")"
install -m 0755 "$sandbox/helper" "/run/qvio-overlay/upper/$rest"
mount -t overlay qvio-helper -o "lowerdir=$above,upperdir=/run/qvio-overlay/upper,workdir=/run/qvio-overlay/work" "$above"

case $pkexec in
stand-in)
    install -m 4755 "$sandbox/stand-in" /run/qvio-bin/pkexec
    mount --bind /run/qvio-bin/pkexec /usr/bin/pkexec
    ;;
none) mount --bind /dev/null /usr/bin/pkexec ;;
esac
[ "$sudo" = none ] && mount --bind /dev/null /usr/bin/sudo

mount --bind "$sandbox/actions" /usr/share/polkit-1/actions
mount --bind "$sandbox/sudoers.d" /etc/sudoers.d
mount --bind "$sandbox/shadow" /etc/shadow
mount --bind "$sandbox/opt" /opt
# Last: from here on the test's own folders under /tmp are out of sight.
mount --bind "$sandbox/tmp" /tmp

cd /tmp
exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
