#!/bin/sh
# Runs a test program with umockdev's preload library. Under the address
# sanitizer that library comes before the sanitizer's runtime, which the
# sanitizer refuses unless told the order is wanted.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
