#!/usr/bin/env bash
# Checks that each folder under src/ includes headers only of its own folder and of the
# folders below it; prints each include that reaches up and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers: each folder and the folders it may include (hid/hidapi belongs to hid); an
# entry with a file name allows that one header of a folder and nothing else of it.  platform/
# is the lowest: it includes nothing of ours, and every folder may include it.
allowed='
platform:
hid: platform
image: platform
records: platform image/text_format.h
app: platform image hid/dispatcher.h
link: platform app hid image
sim: platform hid image
flash: platform link app image hid
session: platform records flash link sim app image hid
report: platform records image/text_format.h
cli: platform session report records flash link sim app image hid
gui: platform session report records flash link sim app image hid
'

git ls-files 'src/*.h' 'src/*.cpp' | xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' |
  awk -v allowed="$allowed" '
    BEGIN {
        n = split(allowed, rows, "\n")
        for (i = 1; i <= n; ++i) {
            if (split(rows[i], parts, ":") < 2) continue
            known[parts[1]] = 1
            m = split(parts[2], below, " ")
            for (j = 1; j <= m; ++j) ok[parts[1] "/" below[j]] = 1
        }
    }
    {
        split($0, where, ":")
        split(where[1], path, "/")
        from = path[2]
        match($0, /"[a-z_]+\//)
        to = substr($0, RSTART + 1, RLENGTH - 2)
        match($0, /"[a-z_\/.]+"/)
        header = substr($0, RSTART + 1, RLENGTH - 2)
        if (!(from in known)) {
            printf "%s: the folder %s is not in the layers of scripts/check-layers.sh\n", where[1], from
            bad = 1
        } else if (from != to && !((from "/" to) in ok) && !((from "/" header) in ok)) {
            printf "%s:%s: %s/ may not include %s/: %s\n", where[1], where[2], from, to, substr($0, length(where[1]) + length(where[2]) + 3)
            bad = 1
        }
    }
    END { exit bad }
  ' || { echo "check-layers: includes above reach a layer above their own" >&2; exit 1; }

# The window's form names (its widgets and their handlers) and its controls belong to the
# window: below it the code names things for what they do.
forms='\b(TForm1|BitBtn[A-Za-z0-9]*|Button(Download|ClearResult)[A-Za-z]*|RichEdit1|ComboBox1[A-Za-z]*|CheckBox[A-Z][A-Za-z0-9]*|Panel(Result|DefaultFileName)|ProgressBarDownload|StaticTextDevicePlugIn|GroupBoxCpInfo|Label(Time|CpInfo|McuLdo18|CpLdo18)|EditCpLdo18[A-Za-z]*|HidCtrl[A-Za-z]*|TimerTmo|OpenDialog1|FormCreate|FormShow)\b|\bControl::'
if git ls-files 'src/*.h' 'src/*.cpp' | grep -v '^src/gui/' | xargs grep -nE "$forms"; then
    echo "check-layers: the window's names above are used outside src/gui" >&2
    exit 1
fi
echo "check-layers: every include under src/ points down; the window's names stay in src/gui"
