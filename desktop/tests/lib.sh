# SPDX-License-Identifier: MIT
# Shared by the install and package checks: what an installed tree of QEL must hold and do.
# Sourced; the caller sets $tmp (a scratch folder) and defines fail().

# The files an install holds, relative to its prefix: expected_files EXAMPLES_DIR APP_ID "SIZES" "PROGRAMS"
expected_files() {
    local examples=$1 id=$2 sizes=$3 programs=$4 f p s
    for p in $programs; do echo "bin/$p"; done
    for f in "$examples"/*.asm; do
        echo "share/qel/examples/$(basename "$f" .asm).rkp"
        echo "share/qel/examples/$(basename "$f")"
    done
    for f in "$examples"/*.inc; do echo "share/qel/examples/$(basename "$f")"; done
    echo "share/applications/$id.desktop"
    for s in $sizes; do echo "share/icons/hicolor/${s}x$s/apps/$id.png"; done
    echo "share/icons/hicolor/scalable/apps/$id.svg"
    echo "share/mime/packages/$id.xml"
    echo "share/metainfo/$id.metainfo.xml"
    for p in qel qel-headless qel-asm qel-disasm qel-dap; do echo "share/man/man1/$p.1.gz"; done
    echo "share/qel/include/machine.inc"
    echo "share/doc/qel/copyright"
    echo "share/doc/qel/changelog.gz"
    echo "lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libretro/qel_libretro.so"
    echo "share/libretro/info/qel_libretro.info"
}

# PNG width and height from the IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

# check_tree PREFIX EXAMPLES_DIR APP_ID MIME_TYPE "SIZES" "PROGRAMS": the files are there, the desktop
# files name each other, and the programs run from the tree with nothing but their own files.
check_tree() {
    local prefix examples id=$3 mime=$4 sizes=$5 programs=$6 f s
    prefix=$(realpath "$1") examples=$(realpath "$2") || fail "no folder $1 or $2"
    while read -r f; do
        [ -s "$prefix/$f" ] || fail "$prefix/$f is missing or empty"
    done < <(expected_files "$examples" "$id" "$sizes" "$programs")
    for s in $sizes; do
        f=$prefix/share/icons/hicolor/${s}x$s/apps/$id.png
        [ "$(png_size "$f")" = "${s}x$s" ] || fail "$f is $(png_size "$f"), not ${s}x$s"
    done

    local desktop=$prefix/share/applications/$id.desktop
    grep -qx "Exec=qel %f" "$desktop" || fail "$desktop does not start qel with the file (Exec=qel %f)"
    grep -qx "Icon=$id" "$desktop" || fail "$desktop does not name the icon $id"
    grep -qx "MimeType=$mime;" "$desktop" || fail "$desktop does not open $mime"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
        fail "the metainfo does not launch $id.desktop"
    grep -q "<mime-type type=\"$mime\">" "$prefix/share/mime/packages/$id.xml" || fail "the mime file lacks $mime"
    grep -q "<icon name=\"$id\"/>" "$prefix/share/mime/packages/$id.xml" || fail "the mime file lacks the icon"
    grep -qx 'supported_extensions = "rkp|m3u"' "$prefix/share/libretro/info/qel_libretro.info" ||
        fail "the libretro core's info file does not name the rkp and m3u extensions"
    nm -D --defined-only "$prefix"/lib/*/libretro/qel_libretro.so | grep -q ' T retro_run$' ||
        fail "the installed libretro core does not export retro_run"

    # Run from a folder of their own: everything they need is inside the executables.
    (
        cd "$tmp" || exit 1
        if [[ " $programs " == *" qel "* ]]; then
            "$prefix/bin/qel" --version | grep -q "^qel " || fail "the installed qel --version fails"
        fi
        "$prefix/bin/qel-headless" --run 2 --until "QEL MONITOR" >/dev/null ||
            fail "the installed qel-headless does not start the monitor"
        for f in "$examples"/*.asm; do
            local name
            name=$(basename "$f" .asm)
            "$prefix/bin/qel-asm" "$prefix/share/qel/examples/$name.asm" -o "$name.rkp" --format rkp ||
                fail "the installed $name.asm does not assemble with the installed qel-asm"
            cmp -s "$name.rkp" "$prefix/share/qel/examples/$name.rkp" ||
                fail "the installed $name.asm does not assemble into the installed $name.rkp"
            "$prefix/bin/qel-disasm" "$name.rkp" -o "$name.dis.asm" &&
                "$prefix/bin/qel-asm" "$name.dis.asm" -o "$name.dis.rkp" && cmp -s "$name.rkp" "$name.dis.rkp" ||
                fail "the installed qel-disasm's source of $name.rkp does not assemble back to it"
        done
        # The built-in include folder: machine.inc is found from anywhere.
        printf ' INCLUDE "machine.inc"\n ORG 0\n JMP MON_COLD\n' >inc.asm
        "$prefix/bin/qel-asm" inc.asm -o inc.bin || fail "the installed qel-asm does not find machine.inc"
    ) || exit 1
}
