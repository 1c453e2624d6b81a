#!/usr/bin/python3
"""Copies the Adobe CMap files of libfontbox2-java (fontbox2.jar) into the
folder given as the only argument, one file per CMap name."""
import os
import sys
import zipfile

PREFIX = "org/apache/fontbox/cmap/"
dest = sys.argv[1]
with zipfile.ZipFile("/usr/share/java/fontbox2.jar") as jar:
    for entry in jar.namelist():
        name = entry[len(PREFIX):]
        if entry.startswith(PREFIX) and name and "/" not in name and not name.endswith(".class"):
            with open(os.path.join(dest, name), "wb") as f:
                f.write(jar.read(entry))
