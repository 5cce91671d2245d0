#!/usr/bin/env python3
"""Derives extra apt entries from the machine's own Debian sources, so the
mirror the machine is configured with is the one used.

  aptsrc.py src        deb-src entries for every Debian suite of this release
  aptsrc.py backports  a deb entry for <codename>-backports on the same mirror
  aptsrc.py has-src    exit 0 when an enabled deb-src entry exists
  aptsrc.py codename   the release's codename, as the entries above use it
"""
import glob
import re
import sys


def codename():
    try:
        for line in open('/etc/os-release', encoding='utf-8'):
            if line.startswith('VERSION_CODENAME='):
                return line.split('=', 1)[1].strip().strip('"')
    except OSError:
        pass
    return 'bookworm'


def entries():
    """Yields (types, uris, suites, components, signed_by) of enabled entries."""
    one_line = ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list'))
    for path in one_line:
        try:
            lines = open(path, encoding='utf-8').read().splitlines()
        except OSError:
            continue
        for line in lines:
            line = line.split('#', 1)[0].strip()
            m = re.match(r'^(deb|deb-src)\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s*(.*)$', line)
            if not m:
                continue
            opts = m.group(2) or ''
            sb = re.search(r'signed-by=(\S+?)\]?(\s|$)', opts)
            yield ([m.group(1)], [m.group(3)], [m.group(4)], m.group(5).split(),
                   sb.group(1) if sb else '')
    for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
        try:
            text = open(path, encoding='utf-8').read()
        except OSError:
            continue
        for stanza in re.split(r'\n\s*\n', text):
            fields = {}
            for line in stanza.splitlines():
                if line.startswith('#') or ':' not in line or line[0].isspace():
                    continue
                key, value = line.split(':', 1)
                fields[key.strip().lower()] = value.strip()
            if not fields.get('types') or fields.get('enabled', 'yes').lower() == 'no':
                continue
            yield (fields['types'].split(), fields.get('uris', '').split(),
                   fields.get('suites', '').split(), fields.get('components', '').split(),
                   fields.get('signed-by', ''))


def stanza(types, uris, suites, components, signed_by):
    out = ['Types: ' + types, 'URIs: ' + ' '.join(uris), 'Suites: ' + ' '.join(suites),
           'Components: ' + ' '.join(components)]
    if signed_by:
        out.append('Signed-By: ' + signed_by)
    return '\n'.join(out) + '\n'


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ''
    code = codename()
    if what == 'codename':
        sys.stdout.write(code + '\n')
        return 0
    release = re.compile(r'^%s(-updates|-security)?(/updates)?$' % re.escape(code))
    if what == 'has-src':
        return 0 if any('deb-src' in e[0] for e in entries()) else 1
    blocks = []
    for types, uris, suites, components, signed_by in entries():
        if 'deb' not in types:
            continue
        ours = [s for s in suites if release.match(s)]
        if not ours or not uris:
            continue
        if what == 'src':
            blocks.append(stanza('deb-src', uris, ours, components, signed_by))
        elif what == 'backports' and code in ours:
            blocks.append(stanza('deb', uris, [code + '-backports'], components, signed_by))
            break
    if not blocks:
        sys.stderr.write('no enabled Debian %s entry in /etc/apt to derive from\n' % code)
        return 1
    sys.stdout.write('\n'.join(blocks))
    return 0


if __name__ == '__main__':
    sys.exit(main())
