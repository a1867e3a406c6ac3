#!/usr/bin/env python3
# The values of each DataArray of the .vti given, or of the pieces of the .pvti given joined in
# layer order (the layers are the slowest index), one line a name: its values' bytes in
# hexadecimal. Shared by the tests that hold a field over several ranks against one process's.
#   field_arrays.py FILE.vti|FILE.pvti
import base64, os, re, struct, sys
def arrays(path):
    text = open(path).read()
    found = {}
    for name, data in re.findall(r'Name="([^"]+)" format="binary">\s*(\S+)\s*</DataArray>', text):
        raw = base64.b64decode(data)
        size = struct.unpack('<Q', raw[:8])[0]
        found[name] = raw[8:8 + size]
    return found
path = sys.argv[1]
if path.endswith('.pvti'):
    joined = {}
    for source in re.findall(r'Source="([^"]+)"', open(path).read()):
        for name, values in arrays(os.path.join(os.path.dirname(path), source)).items():
            joined[name] = joined.get(name, b'') + values
else:
    joined = arrays(path)
for name in sorted(joined):
    print(name, joined[name].hex())
