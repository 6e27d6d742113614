#!/usr/bin/env python3
"""Every text the tray application shows has a translation in each catalogue.

Runs lupdate over the application's sources into a copy of each catalogue:
a text of the sources that the catalogue lacks comes back unfinished, and is
reported with its context. The catalogues themselves are left as they are.

usage: catalogues_test.py LUPDATE SOURCE_DIR CATALOGUE...
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def untranslated(lupdate, sources, catalogue):
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(catalogue))
        shutil.copyfile(catalogue, copy)
        subprocess.run([lupdate, "-silent", "-locations", "none", "-extensions", "cpp,h,ui", sources,
                        "-ts", copy], check=True)
        missing = []
        for context in ElementTree.parse(copy).getroot().iter("context"):
            name = context.findtext("name")
            for message in context.iter("message"):
                translation = message.find("translation")
                kind = translation.get("type") if translation is not None else "unfinished"
                # Texts the sources no longer have come back vanished or obsolete.
                if kind == "unfinished" or (kind is None and not (translation.text or "").strip()):
                    missing.append(f"{name}: {message.findtext('source')!r}")
        return missing


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    lupdate, sources, catalogues = sys.argv[1], sys.argv[2], sys.argv[3:]
    failed = False
    for catalogue in catalogues:
        missing = untranslated(lupdate, sources, catalogue)
        for text in missing:
            print(f"{os.path.basename(catalogue)}: no translation for {text}")
        failed = failed or bool(missing)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
