#!/usr/bin/python3
"""Judges the annotations of a file that tavrix extract or merge wrote.

usage: annotation_judge.py OUTPUT SOURCE=PAGES [SOURCE=PAGES ...]

PAGES lists the source's pages (from 1) in output order, separated by
commas; the groups follow one another in the output. Every link of every
output page must point where its source link points (at the first copy of
the target page), links whose target is not copied must be gone, none may
point outside the output, markup annotations, widgets and their values
must be there, and every widget must be reachable from /AcroForm. Prints
one line per problem and exits 1 when there is one.
"""
import sys

import pikepdf


def resolve(pdf, dest, depth=0):
    """The page object (objgen) a destination names, or None."""
    if depth > 4 or dest is None:
        return None
    if isinstance(dest, pikepdf.Array):
        if len(dest) and isinstance(dest[0], pikepdf.Dictionary):
            return dest[0].objgen
        return None
    if isinstance(dest, pikepdf.Dictionary):
        return resolve(pdf, dest.get('/D'), depth + 1)
    if isinstance(dest, pikepdf.Name):
        dests = pdf.Root.get('/Dests')
        return resolve(pdf, dests.get(str(dest)) if dests is not None else None, depth + 1)
    if isinstance(dest, pikepdf.String):
        names = pdf.Root.get('/Names')
        tree = names.get('/Dests') if names is not None else None
        if tree is None:
            return None
        nt = pikepdf.NameTree(tree)
        key = bytes(dest).decode('latin-1')
        return resolve(pdf, nt[key] if key in nt else None, depth + 1)
    return None


def target(pdf, annot):
    """('page', objgen or None), ('drop',) or ('kept', kind) for a link."""
    action = annot.get('/A')
    if action is not None:
        kind = str(action.get('/S', ''))
        if kind in ('/Launch', '/JavaScript'):
            return ('drop',)
        if kind == '/GoTo':
            return ('page', resolve(pdf, action.get('/D')))
        return ('kept', kind + str(action.get('/URI', '')))
    if '/Dest' in annot:
        return ('page', resolve(pdf, annot.Dest))
    return ('kept', '')


def full_name(field):
    parts = []
    seen = 0
    while field is not None and seen < 64:
        if '/T' in field:
            parts.append(bytes(field.T).decode('latin-1'))
        field = field.get('/Parent')
        seen += 1
    return '.'.join(reversed(parts))


def field_type(field):
    seen = 0
    while field is not None and seen < 64:
        if '/FT' in field:
            return str(field.FT)
        field = field.get('/Parent')
        seen += 1
    return ''


def judge(output, groups):
    problems = []
    out = pikepdf.open(output)
    origins = []
    sources = []
    for k, (path, pages) in enumerate(groups):
        sources.append(pikepdf.open(path))
        origins += [(k, p) for p in pages]
    if len(out.pages) != len(origins):
        return ['%d pages, expected %d' % (len(out.pages), len(origins))]
    out_index = {page.obj.objgen: i for i, page in enumerate(out.pages)}
    first_copy = {}
    for i, (k, p) in enumerate(origins):
        first_copy.setdefault((k, sources[k].pages[p - 1].obj.objgen), i)

    widgets = set()
    hosts = {}
    values = {'out': [], 'src': []}
    for i, (k, p) in enumerate(origins):
        src = sources[k]
        want_links, want_other = [], []
        for a in src.pages[p - 1].obj.get('/Annots', []):
            if a.get('/Subtype') != '/Link':
                want_other.append(str(a.get('/Subtype')))
                continue
            t = target(src, a)
            if t[0] == 'drop':
                continue
            if t[0] == 'page':
                if (k, t[1]) not in first_copy:
                    continue
                t = ('page', first_copy[(k, t[1])])
            want_links.append((t, [float(x) for x in a.Rect]))
        got_links, got_other = [], []
        page = out.pages[i].obj
        for a in page.get('/Annots', []):
            if '/P' in a and a.P.objgen != page.objgen:
                problems.append('page %d: an annotation whose /P is another page' % (i + 1))
            if a.get('/Subtype') != '/Widget' and hosts.setdefault(a.objgen, i) != i:
                problems.append('page %d: an annotation of page %d too' % (i + 1, hosts[a.objgen] + 1))
            if a.get('/Subtype') == '/Widget':
                widgets.add(a.objgen)
                if '/V' in a or '/Parent' in a:
                    values['out'].append((field_type(a), str(a.get('/V', ''))))
            if a.get('/Subtype') != '/Link':
                got_other.append(str(a.get('/Subtype')))
                continue
            t = target(out, a)
            if t[0] == 'page':
                if t[1] not in out_index:
                    problems.append('page %d: a link points outside the output' % (i + 1))
                    continue
                t = ('page', out_index[t[1]])
            got_links.append((t, [float(x) for x in a.Rect]))
        if got_links != want_links:
            problems.append('page %d: links %s, expected %s' % (i + 1, got_links[:3], want_links[:3]))
        if sorted(got_other) != sorted(want_other):
            problems.append('page %d: annotations %s, expected %s' % (i + 1, got_other, want_other))
        for a in src.pages[p - 1].obj.get('/Annots', []):
            if a.get('/Subtype') == '/Widget' and ('/V' in a or '/Parent' in a):
                values['src'].append((field_type(a), str(a.get('/V', ''))))

    if sorted(values['out']) != sorted(values['src']):
        problems.append('field values %s, expected %s' % (values['out'], values['src']))
    if widgets:
        reached, names = set(), {}
        form = out.Root.get('/AcroForm')
        stack = list(form.get('/Fields', [])) if form is not None else []
        while stack and len(reached) < 1000000:
            f = stack.pop()
            if f.objgen in reached:
                continue
            reached.add(f.objgen)
            stack += list(f.get('/Kids', []))
            if '/Kids' not in f:
                name = full_name(f)
                if name in names:
                    problems.append('two fields named %r' % name)
                names[name] = f.objgen
        if widgets - reached:
            problems.append('%d widgets not reached from /AcroForm' % len(widgets - reached))
    names = out.Root.get('/Names')
    if out.Root.get('/Dests') is not None or (names is not None and '/Dests' in names):
        problems.append('the output carries named destinations')
    return problems


def main():
    groups = []
    for arg in sys.argv[2:]:
        path, _, pages = arg.rpartition('=')
        groups.append((path, [int(x) for x in pages.split(',')]))
    problems = judge(sys.argv[1], groups)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
