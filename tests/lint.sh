#!/bin/sh
# The sources keep clang-format's layout, and every relative link of the
# documents leads to a file that exists, and to a heading of it where the
# link names one.
# Usage: lint.sh CLANG-FORMAT SOURCE... -- DOCUMENT...
set -u
clang_format=$1
shift
sources=
while [ "$1" != -- ]; do sources="$sources $1" && shift; done
shift
. "$(dirname "$0")/checks.sh"
# shellcheck disable=SC2086
check "the sources keep clang-format's layout" "$clang_format" --dry-run -Werror $sources

# GitHub's anchor of each heading: lower case, punctuation dropped, spaces
# as hyphens.
anchors() { # markdown file
	sed -n 's/^#\{1,6\} //p' "$1" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9_\n-'
}
has_anchor() { anchors "$1" | grep -qx -- "$2"; } # file, anchor
for document; do
	dir=$(dirname "$document")
	for link in $(grep -o '\]([^)]*)' "$document" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:'); do
		file=${link%%#*} anchor=
		case $link in *'#'*) anchor=${link#*#} ;; esac
		target=$dir/$file
		[ -n "$file" ] || target=$document
		check "${document##*/}: $link leads to a file" test -e "$target"
		[ -z "$anchor" ] || [ ! -f "$target" ] ||
			check "${document##*/}: $link leads to a heading" has_anchor "$target" "$anchor"
	done
done
[ "$failures" -eq 0 ]
