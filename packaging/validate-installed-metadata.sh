#!/bin/sh
# Installs a build tree into a staging folder and checks its desktop entries
# and AppStream metainfo the way software centres and menus read them.
# Usage: validate-installed-metadata.sh BUILD_DIR STAGING_DIR
set -eu
build=$1
stage=$2
rm -rf "$stage"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" >/dev/null

status=0
entries=$(find "$stage" -name '*.desktop' | sort)
metainfo=$(find "$stage" -path '*/share/metainfo/*.xml' | sort)
[ -n "$entries" ] || { echo "no desktop entry installed"; exit 1; }
[ -n "$metainfo" ] || { echo "no metainfo installed"; exit 1; }
for f in $entries; do
    echo "desktop-file-validate ${f#"$stage"}"
    out=$(desktop-file-validate "$f" 2>&1) || status=1
    # Hints are fine; errors and warnings are not.
    if [ -n "$out" ]; then echo "$out"; echo "$out" | grep -qv ': hint:' && status=1; fi
done
for f in $metainfo; do
    echo "appstreamcli validate --pedantic ${f#"$stage"}"
    # The screenshots are on the project's web server, not fetched here.
    appstreamcli validate --pedantic --no-net --no-color "$f" || status=1
    # What the metainfo names is installed with it.
    id=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$f")
    [ -n "$(find "$stage" -path "*/share/applications/$id")" ] || { echo "launchable $id is not installed"; status=1; }
    icon=$(sed -n 's/^Icon=//p' "$(find "$stage" -path "*/share/applications/$id")" 2>/dev/null)
    [ -n "$(find "$stage" -path "*/share/icons/hicolor/*/apps/$icon.png")" ] ||
        { echo "icon $icon of $id is not in the hicolor theme"; status=1; }
done
exit $status
