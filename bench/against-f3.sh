#!/usr/bin/env bash
# bmpfill against f3 (f3write, f3read) and the device itself, measured fairly, and what gzip, zstd
# and xz make of its files. Prints markdown tables on standard output, each round's figures on
# standard error:
#   bench/against-f3.sh [--rounds 5] [--gigabytes 3] [--where DIR]
#
# Each round, in an order that turns from round to round: bmpfill fills a fresh ext4 volume
# (--fill --unique --sync --leave 0) and checks it (--verify each folder); f3write fills the same
# fresh volume, then sync, and f3read checks it; dd writes the device whole with direct I/O, once
# ending with a flush of the device's cache (conv=fsync: what a durable fill and sync end with too)
# and once without, and reads it back with direct I/O. The volume sits on a loop device attached
# with --direct-io=on, so its blocks are not kept in the memory of the volume holding its image,
# and before each check the volume is mounted afresh and the caches are dropped: both checks read
# what the device holds. Needs root; without it only the compression table is made.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5 gigabytes=3 where=${TMPDIR:-/tmp}
while (($#)); do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --gigabytes) gigabytes=$2; shift 2 ;;
        --where) where=$2; shift 2 ;;
        *) echo "usage: bench/against-f3.sh [--rounds 5] [--gigabytes 3] [--where DIR]" >&2; exit 64 ;;
    esac
done

scripts/prepare bench
bmpfill=$PWD/build/bmpfill
scratch=$(mktemp -d "$where/bmpfill-against-f3-XXXXXX")
device=
cleanup() {
    mountpoint -q "$scratch/mnt" 2>/dev/null && umount "$scratch/mnt"
    [ -n "$device" ] && losetup --detach "$device"
    rm -rf "$scratch"
}
trap cleanup EXIT

lowest_load= highest_load=
note_load() {
    local now
    read -r now _ </proc/loadavg
    lowest_load=$(awk -v a="${lowest_load:-$now}" -v b="$now" 'BEGIN { print (b < a ? b : a) }')
    highest_load=$(awk -v a="${highest_load:-$now}" -v b="$now" 'BEGIN { print (b > a ? b : a) }')
}

# Runs a command with its output dropped; its time in seconds is left in $elapsed.
timed() {
    local start
    note_load
    start=$(date +%s.%N)
    "$@" >/dev/null
    elapsed=$(awk -v from="$start" -v to="$(date +%s.%N)" 'BEGIN { print to - from }')
}
# Adds the rate in MiB/s of $2 bytes in $elapsed seconds to the figures named $1.
record() { awk -v bytes="$2" -v seconds="$elapsed" 'BEGIN { printf "%.0f\n", bytes / 1048576 / seconds }' >>"$scratch/$1"; }
# Says what a tool of $2 bytes did in this round.
say() { echo "$1: $(($2 / 1048576)) MiB, written at $(tail -1 "$scratch/$1-write"), checked at $(tail -1 "$scratch/$1-check") MiB/s" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
bytes_of() { find "$scratch/mnt" -name "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

fresh_volume() {
    mountpoint -q "$scratch/mnt" && umount "$scratch/mnt"
    mkfs.ext4 -q -F "$device"
    mount "$device" "$scratch/mnt"
}
# What the next check reads must come from the device: nothing of the volume left in memory.
cold_volume() {
    umount "$scratch/mnt"
    echo 3 >/proc/sys/vm/drop_caches
    mount "$device" "$scratch/mnt"
}

verify_each() {
    local folder
    for folder in "$scratch"/mnt/kuzu*; do
        "$bmpfill" --verify "$folder"
    done
}
f3write_and_sync() { f3write "$1" && sync -f "$1"; }
# f3read exits 0 whatever it finds: its report says whether the data came back whole.
f3read_whole() {
    f3read "$1" >"$scratch/f3read.out"
    grep -q 'Data LOST: 0.00 Byte' "$scratch/f3read.out" || { cat "$scratch/f3read.out" >&2; return 1; }
}

round_bmpfill() {
    local bytes
    fresh_volume
    timed "$bmpfill" --fill --unique --sync --leave 0 --into "$scratch/mnt"
    bytes=$(bytes_of '*.bmp')
    record bmpfill-write "$bytes"
    cold_volume
    timed verify_each
    record bmpfill-check "$bytes"
    say bmpfill "$bytes"
}

round_f3() {
    local bytes
    fresh_volume
    timed f3write_and_sync "$scratch/mnt"
    bytes=$(bytes_of '*.h2w')
    record f3-write "$bytes"
    cold_volume
    timed f3read_whole "$scratch/mnt"
    record f3-check "$bytes"
    say f3 "$bytes"
}

round_dd() {
    local blocks=$((gigabytes * 128))
    mountpoint -q "$scratch/mnt" && umount "$scratch/mnt"
    timed dd if=/dev/zero of="$device" oflag=direct bs=8M count=$blocks conv=fsync status=none
    record dd-write $((blocks * 8388608))
    timed dd if=/dev/zero of="$device" oflag=direct bs=8M count=$blocks status=none
    record dd-unflushed $((blocks * 8388608))
    echo 3 >/proc/sys/vm/drop_caches
    timed dd if="$device" of=/dev/null iflag=direct bs=8M count=$blocks status=none
    record dd-check $((blocks * 8388608))
    say dd $((blocks * 8388608))
}

# Each round's ratio of two tools' figures, then their median.
median_ratio() { paste "$scratch/$1" "$scratch/$2" | awk '{ print $1 / $2 }' | median; }

compression_table() {
    local folder kind file tool size packed
    "$bmpfill" --count 1 --into "$scratch" >/dev/null
    "$bmpfill" --count 1 --unique --into "$scratch" >/dev/null
    echo
    echo "What each compressor makes of one file (\`0001.bmp\`, $(stat -c %s "$scratch/kuzu000/0001.bmp") bytes): its size divided by the compressed size."
    echo
    echo "| compressor | a plain file | a \`--unique\` file |"
    echo "|---|---|---|"
    for tool in "gzip -6" "gzip -9" "zstd -3" "zstd -19" "xz -6" "xz -9"; do
        printf '| `%s` |' "$tool"
        for folder in kuzu000 kuzu001; do
            file=$scratch/$folder/0001.bmp
            size=$(stat -c %s "$file")
            packed=$($tool -c "$file" | wc -c)
            printf ' %s× |' "$(awk -v a="$size" -v b="$packed" 'BEGIN { printf (a / b >= 10 ? "%.0f" : "%.2f"), a / b }')"
        done
        echo
    done
    rm -rf "$scratch/kuzu000" "$scratch/kuzu001"
}

started=$(date -u '+%Y-%m-%d %H:%M UTC')
if [ "$(id -u)" -ne 0 ]; then
    echo "bmpfill against f3 not measured: a loop device needs root" >&2
else
    mkdir "$scratch/mnt"
    truncate -s "${gigabytes}G" "$scratch/volume.img"
    device=$(losetup --find --show --direct-io=on "$scratch/volume.img")
    grep -q 1 "/sys/block/${device#/dev/}/loop/dio" || { echo "$device did not take direct I/O" >&2; exit 1; }
    tools=(bmpfill f3 dd)
    for ((round = 0; round < rounds; round++)); do
        echo "round $((round + 1)) of $rounds" >&2
        for ((k = 0; k < ${#tools[@]}; k++)); do
            "round_${tools[(k + round) % ${#tools[@]}]}"
        done
    done
    echo "Measured $started with \`bench/against-f3.sh --rounds $rounds --gigabytes $gigabytes\`, on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, Linux $(uname -r): a ${gigabytes} GB ext4 volume on a loop device attached with \`--direct-io=on\` (its image on $(findmnt -n -o FSTYPE,SOURCE --target "$where" | awk '{ print $1 " on " $2 }')), made afresh for each fill, mounted afresh with the caches dropped before each check; rounds: $rounds, the tools' order turned each round. The load average (one minute) was $lowest_load to $highest_load while it ran. Medians in MiB/s:"
    echo
    echo "| | \`bmpfill --fill --unique --sync --leave 0\`, then \`--verify\` each folder | \`f3write\`, then \`sync\`, then \`f3read\` | bmpfill / f3, median of each round's | \`dd bs=8M\` on the device | bmpfill / \`dd\`, median of each round's |"
    echo "|---|---|---|---|---|---|"
    for step in write check; do
        printf '| %s | %s | %s | %.2f | %s | %.2f |\n' "$([ $step = write ] && echo 'writing, to the end of the flush (`dd oflag=direct conv=fsync`)' || echo 'checking (`dd iflag=direct`)')" \
            "$(median <"$scratch/bmpfill-$step")" "$(median <"$scratch/f3-$step")" "$(median_ratio bmpfill-$step f3-$step)" \
            "$(median <"$scratch/dd-$step")" "$(median_ratio bmpfill-$step dd-$step)"
        if [ $step = write ]; then
            printf '| %s | | | | %s | %.2f |\n' 'writing, `dd oflag=direct` without its flush' \
                "$(median <"$scratch/dd-unflushed")" "$(median_ratio bmpfill-write dd-unflushed)"
        fi
    done
fi
compression_table
