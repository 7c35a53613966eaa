#!/usr/bin/env bash
# bmpfill against f3 (f3write, f3read) and the device itself, measured fairly, and what gzip, zstd
# and xz make of its files. Prints markdown tables on standard output, each round's figures on
# standard error:
#   bench/against-f3.sh [--fs ext4|xfs|btrfs|exfat|ntfs|vfat[,...]] [--rounds 5] [--gigabytes 3 | --megabytes N]
#                       [--drive lying:wrap|drop-zeros|drop-ff|honest[,...] [--real 192] [--advertised 288]] [--where DIR]
#
# Each round, in an order that turns from round to round: bmpfill fills a fresh volume of each kind
# asked for (--fill --unique --sync --leave 0) and checks it (--verify); f3write fills the same
# fresh volume, then sync, and f3read checks it; dd writes the device whole with direct I/O, once
# ending with a flush of the device's cache (conv=fsync: what a durable fill and sync end with too)
# and once without, and reads it back with direct I/O. The volume sits on a loop device attached
# with --direct-io=on, so its blocks are not kept in the memory of the volume holding its image,
# and before each check the volume is mounted afresh, the device's buffers and the caches are
# dropped: both checks read what the device holds. exFAT, NTFS and FAT32 are mounted as users'
# sticks are read on Linux, through their FUSE programs (exfat-fuse, ntfs-3g, fusefat), which
# write through the device's own cache: there both fills end with that cache written out
# (sync DEVICE), since neither a file's fsync nor the volume's sync is sure to reach it.
#
# With --drive lying:MODE the volume is on a simulated counterfeit drive instead (lyingdrive, built
# with the tests, advertising --advertised MiB and keeping --real), made afresh for each tool, and
# what is measured is the time to a verdict: bmpfill --fill --unique --sync --leave 0, which reads
# back as it writes and stops with exit 4 once the drive gives back other data (else the volume
# is checked with --verify), against f3write, sync and f3read; the bytes each wrote before it, and
# the capacity each named against what the drive keeps. Needs root; without it only the
# compression table is made.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bench/against-f3.sh [--fs ext4|xfs|btrfs|exfat|ntfs|vfat[,...]] [--rounds 5] [--gigabytes 3 | --megabytes N]" >&2
    echo "                           [--drive lying:wrap|drop-zeros|drop-ff|honest[,...] [--real MiB] [--advertised MiB]] [--where DIR]" >&2
    exit 64
}
rounds=5 mebibytes=3072 where=${TMPDIR:-/tmp} kinds=ext4 modes= real=192 advertised=288
while (($#)); do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --gigabytes) mebibytes=$(($2 * 1024)); shift 2 ;;
        --megabytes) mebibytes=$2; shift 2 ;;
        --where) where=$2; shift 2 ;;
        --fs) kinds=${2//,/ }; shift 2 ;;
        --drive) [[ $2 == lying:* ]] || usage; modes=${2#lying:}; modes=${modes//,/ }; shift 2 ;;
        --real) real=$2; shift 2 ;;
        --advertised) advertised=$2; shift 2 ;;
        *) usage ;;
    esac
done
for kind in $kinds; do [[ $kind =~ ^(ext4|xfs|btrfs|exfat|ntfs|vfat)$ ]] || usage; done
for mode in $modes; do [[ $mode =~ ^(wrap|drop-zeros|drop-ff|honest)$ ]] || usage; done

scripts/prepare bench
bmpfill=$PWD/build/bmpfill
lyingdrive=$PWD/build/tests/lyingdrive
if [ -n "$modes" ] && [ ! -x "$lyingdrive" ]; then
    grep -q '^BMPFILL_TESTS:BOOL=ON$' build/CMakeCache.txt || cmake -S . -B build -DBMPFILL_TESTS=ON >&2
    cmake --build build --target lyingdrive >&2
fi
scratch=$(mktemp -d "$where/bmpfill-against-f3-XXXXXX")
mnt=$scratch/mnt
device= kind= fuse_programs= lying=

# How each kind is made and mounted; exFAT, NTFS and FAT32 through their FUSE programs, FAT32 as
# sticks of a few GB ship (4 KiB clusters).
make_filesystem() {
    case $kind in
        ext4) mkfs.ext4 -q -F "$device" ;;
        xfs) mkfs.xfs -q -f "$device" ;;
        btrfs) mkfs.btrfs -q -f "$device" ;;
        exfat) mkfs.exfat "$device" ;;
        ntfs) mkntfs -Q -q -F "$device" ;;
        vfat) mkfs.vfat -F 32 -s 8 "$device" ;;
    esac >"$scratch/said" 2>&1 || { cat "$scratch/said" >&2; return 1; }
}
through_fuse() { [[ $kind =~ ^(exfat|ntfs|vfat)$ ]]; }
# The programs holding both the device and /dev/fuse: those serving its volume.
programs_serving() {
    local pid
    find /proc/[0-9]*/fd -maxdepth 1 -lname "$device" 2>/dev/null | cut -d/ -f3 | sort -u | while read -r pid; do
        if [ -n "$(find "/proc/$pid/fd" -maxdepth 1 -lname /dev/fuse -print -quit 2>/dev/null)" ]; then echo "$pid"; fi
    done
}
mount_volume() {
    case $kind in
        ext4 | xfs | btrfs) mount -t "$kind" "$device" "$mnt" ;;
        exfat) mount -t exfat-fuse "$device" "$mnt" ;;
        ntfs) ntfs-3g "$device" "$mnt" ;;
        vfat) fusefat -o rw+ "$device" "$mnt" ;;
    esac >"$scratch/said" 2>&1 || { cat "$scratch/said" >&2; return 1; }
    fuse_programs=$(programs_serving || true)
}
# A FUSE program writes out what it holds after its volume is unmounted: the volume is whole on the
# device only once the program has ended. One that hangs (a drive that wrapped over its tables) is
# killed, by its number.
unmount_volume() {
    local pid waited
    if mountpoint -q "$mnt"; then
        timeout 60 umount "$mnt" || umount -l "$mnt" || true
    fi
    for pid in $fuse_programs; do
        for ((waited = 0; waited < 600; waited++)); do
            [ -d "/proc/$pid" ] || break
            sleep 0.1
        done
        if [ -d "/proc/$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    done
    fuse_programs=
}
# Where the FUSE program wrote through the device's cache, that cache written out to the device.
settle() { if through_fuse; then sync "$device"; fi; }
fresh_volume() {
    unmount_volume
    make_filesystem
    mount_volume
}
# What the next check reads must come from the device: nothing of the volume left in memory, the
# device's buffers (a FUSE program's reads go through them) included.
cold_volume() {
    unmount_volume
    blockdev --flushbufs "$device"
    echo 3 >/proc/sys/vm/drop_caches
    mount_volume
}

# The simulated counterfeit drive, made afresh: lyingdrive serving it, a loop device on it, the
# filesystem made and mounted. Returns non-zero where the filesystem cannot be mounted on it.
# lyingdrive is out of the terminal's reach, so that Ctrl-C leaves it to go last, after the volume
# on it: gone first, it would leave the FUSE program on top failing every write until it ends.
drive_up() {
    mkdir -p "$scratch/drive" "$scratch/store"
    setsid "$lyingdrive" "$scratch/store" "$scratch/drive" --mode "$1" --advertised $((advertised * 1048576)) --real $((real * 1048576)) 2>"$scratch/lyingdrive.said" &
    lying=$!
    until mountpoint -q "$scratch/drive"; do
        [ -d "/proc/$lying" ] || { echo "lyingdrive did not start" >&2; return 1; }
        sleep 0.05
    done
    device=$(losetup --find --show --direct-io=on "$scratch/drive/drive")
    make_filesystem && mount_volume
}
drive_down() {
    unmount_volume
    [ -n "$device" ] && losetup --detach "$device"
    device=
    if [ -n "$lying" ]; then
        mountpoint -q "$scratch/drive" && { timeout 60 umount "$scratch/drive" || kill -KILL "$lying"; }
        wait "$lying" || true
    fi
    lying=
    rm -f "$scratch/store/store"
}

cleanup() {
    set +e
    if [ -n "$lying" ]; then
        drive_down
    else
        unmount_volume
        [ -n "$device" ] && losetup --detach "$device"
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

lowest_load= highest_load=
note_load() {
    local now
    read -r now _ </proc/loadavg
    lowest_load=$(awk -v a="${lowest_load:-$now}" -v b="$now" 'BEGIN { print (b < a ? b : a) }')
    highest_load=$(awk -v a="${highest_load:-$now}" -v b="$now" 'BEGIN { print (b > a ? b : a) }')
}
now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { print to - from }'; }

# Runs a command with its output dropped; its time in seconds is left in $elapsed.
timed() {
    local start
    note_load
    start=$(now)
    "$@" >/dev/null
    elapsed=$(since "$start")
}
# Adds the rate in MiB/s of $2 bytes in $elapsed seconds to the figures named $1.
record() { awk -v bytes="$2" -v seconds="$elapsed" 'BEGIN { printf "%.0f\n", bytes / 1048576 / seconds }' >>"$scratch/$1"; }
# Says what a tool of $2 bytes did in this round.
say() { echo "$1: $(($2 / 1048576)) MiB, written at $(tail -1 "$scratch/$1-write"), checked at $(tail -1 "$scratch/$1-check") MiB/s" >&2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
bytes_of() { find "$mnt" -name "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

bmpfill_fill() { "$bmpfill" --fill --unique --sync --leave 0 --into "$mnt" && settle; }
f3write_and_sync() { f3write "$mnt" && sync -f "$mnt" && settle; }
# f3read exits 0 whatever it finds: its report says whether the data came back whole.
f3read_whole() {
    f3read "$mnt" >"$scratch/f3read.out"
    grep -q 'Data LOST: 0.00 Byte' "$scratch/f3read.out" || { cat "$scratch/f3read.out" >&2; return 1; }
}

round_bmpfill() {
    local bytes
    fresh_volume
    timed bmpfill_fill
    bytes=$(bytes_of '*.bmp')
    record "$kind-bmpfill-write" "$bytes"
    cold_volume
    timed "$bmpfill" --verify "$mnt"
    record "$kind-bmpfill-check" "$bytes"
    say "$kind-bmpfill" "$bytes"
}

round_f3() {
    local bytes
    fresh_volume
    timed f3write_and_sync
    bytes=$(bytes_of '*.h2w')
    record "$kind-f3-write" "$bytes"
    cold_volume
    timed f3read_whole
    record "$kind-f3-check" "$bytes"
    say "$kind-f3" "$bytes"
}

round_dd() {
    local blocks=$((mebibytes / 8))
    unmount_volume
    timed dd if=/dev/zero of="$device" oflag=direct bs=8M count=$blocks conv=fsync status=none
    record dd-write $((blocks * 8388608))
    timed dd if=/dev/zero of="$device" oflag=direct bs=8M count=$blocks status=none
    record dd-unflushed $((blocks * 8388608))
    echo 3 >/proc/sys/vm/drop_caches
    timed dd if="$device" of=/dev/null iflag=direct bs=8M count=$blocks status=none
    record dd-check $((blocks * 8388608))
    say dd $((blocks * 8388608))
}

# A size as bmpfill names it ("1.02 GB", "730.0 MB": MB of 2^20 bytes, GB of 1,024 of those) in MB
# of 10^6 bytes, as the rest of the figures.
in_mb() { awk '{ printf "%.0f\n", $1 * ($2 == "GB" ? 1024 : 1) * 1.048576 }' <<<"$1"; }
# f3read's "Data OK" or "Data LOST" line's sectors, in MB.
f3read_mb() { sed -n "s/.*$1: .*(\([0-9]*\) sectors).*/\1/p" "$scratch/f3read.out" | awk '{ printf "%.0f\n", $1 * 512 / 1e6 }'; }
# One tool's verdict on a fresh lying drive: a line "seconds<TAB>verdict<TAB>MB written<TAB>MB named"
# added to the figures named for the drive and the tool. The clock runs from the first write to the
# verdict.
verdict() {
    local mode=$1 tool=$2 start code=0 checked=0 said written named verdict
    local figures=$scratch/lying-$kind-$mode-$tool
    if ! drive_up "$mode"; then
        printf '0\tthe filesystem made on it does not mount\t0\t0\n' >>"$figures"
        drive_down
        return
    fi
    note_load
    start=$(now)
    if [ "$tool" = bmpfill ]; then
        timeout --foreground -k 10 1800 "$bmpfill" --fill --unique --sync --leave 0 --into "$mnt" >/dev/null 2>"$scratch/bmpfill.err" || code=$?
        # Where the filesystem says where its files lie, the fill writes on past the first lie until
        # it has mapped the drive's end: what it wrote in all is its last line's.
        said=$(sed -n 's/.* written: it holds about \(.*\), not the .*/\1/p' "$scratch/bmpfill.err")
        if [ $code -eq 4 ] && [ -n "$said" ]; then
            verdict="lies (exit 4)"
            written=$(in_mb "$(sed -n 's/^bmpfill: written: \(.*\) at .*/\1/p' "$scratch/bmpfill.err")")
            named=$(in_mb "$said")
        elif [ $code -eq 0 ]; then
            settle
            written=$(bytes_of '*.bmp' | awk '{ printf "%.0f\n", $1 / 1e6 }')
            if cold_volume; then
                timeout --foreground -k 10 1800 "$bmpfill" --verify "$mnt" >"$scratch/verify.out" 2>&1 || checked=$?
                verdict="filled (exit 0), --verify exit $checked"
            else
                verdict="filled (exit 0), then does not mount"
            fi
            named=$([ $checked -eq 0 ] && echo "$written" || echo 0)
        else
            verdict="exit $code: $(grep -m1 . "$scratch/bmpfill.err" | cut -c1-80)"
            written=0 named=0
        fi
    else
        timeout --foreground -k 10 1800 f3write "$mnt" >"$scratch/f3write.out" 2>&1 || code=$?
        sync -f "$mnt" || true
        settle
        written=$(bytes_of '*.h2w' | awk '{ printf "%.0f\n", $1 / 1e6 }')
        if cold_volume; then
            timeout --foreground -k 10 1800 f3read "$mnt" >"$scratch/f3read.out" 2>&1 || true
            named=$(f3read_mb 'Data OK')
            if ! grep -q 'Data OK' "$scratch/f3read.out" || [ "$named" = 0 ]; then
                verdict="found none of its files"
            else
                verdict=$([ "$(f3read_mb 'Data LOST')" = 0 ] && echo "whole" || echo "data lost")
            fi
            [ $code -eq 0 ] || verdict="$verdict, f3write exit $code"
        else
            verdict="f3write exit $code, then does not mount" named=0
        fi
    fi
    printf '%s\t%s\t%s\t%s\n' "$(since "$start")" "$verdict" "$written" "${named:-0}" >>"$figures"
    echo "$kind on a $mode drive, $tool: $(tail -1 "$figures")" >&2
    drive_down
}

# Each round's ratio of two figures, then their median.
median_ratio() { paste "$scratch/$1" "$scratch/$2" | awk '{ print $1 / $2 }' | median; }
# A column of lying-drive figures: the median of numbers, the verdicts each with its count.
column_of() { cut -f"$2" "$scratch/$1" | median; }
verdicts_of() { cut -f2 "$scratch/$1" | sort | uniq -c | sort -rn | awk '{ n = $1; $1 = ""; sub(/^ /, ""); printf "%s%s ×%d", (NR > 1 ? "; " : ""), $0, n }'; }

compression_table() {
    local folder tool size packed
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

machine() { echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, Linux $(uname -r)"; }
# The command as run, for the tables' headings.
asked="bench/against-f3.sh --fs ${kinds// /,} --rounds $rounds --megabytes $mebibytes"
[ -z "$modes" ] || asked="bench/against-f3.sh --fs ${kinds// /,} --drive lying:${modes// /,} --real $real --advertised $advertised --rounds $rounds"

honest_volumes() {
    local units=() unit k
    truncate -s "${mebibytes}M" "$scratch/volume.img"
    device=$(losetup --find --show --direct-io=on "$scratch/volume.img")
    grep -q 1 "/sys/block/${device#/dev/}/loop/dio" || { echo "$device did not take direct I/O" >&2; exit 1; }
    for kind in $kinds; do units+=("bmpfill:$kind" "f3:$kind"); done
    units+=(dd:)
    for ((round = 0; round < rounds; round++)); do
        echo "round $((round + 1)) of $rounds" >&2
        for ((k = 0; k < ${#units[@]}; k++)); do
            unit=${units[(k + round) % ${#units[@]}]}
            kind=${unit#*:}
            "round_${unit%%:*}"
        done
    done
    unmount_volume
    echo "Measured $started with \`$asked\`, on $(machine): a $mebibytes MiB volume of each kind on a loop device attached with \`--direct-io=on\` (its image on $(findmnt -n -o FSTYPE,SOURCE --target "$where" | awk '{ print $1 " on " $2 }')), made afresh for each fill, mounted afresh with the device's buffers and the caches dropped before each check; exFAT, NTFS and FAT32 (4 KiB clusters) through exfat-fuse, ntfs-3g and fusefat, each fill there ending with \`sync\` of the device; rounds: $rounds, the order turned each round. The load average (one minute) was $lowest_load to $highest_load while it ran. Medians in MiB/s; bmpfill / f3 is the median of each round's ratio:"
    echo
    echo "| filesystem | writing: \`bmpfill --fill --unique --sync --leave 0\` | \`f3write\`, then \`sync\` | bmpfill / f3 | checking: \`bmpfill --verify\` | \`f3read\` | bmpfill / f3 |"
    echo "|---|---|---|---|---|---|---|"
    for kind in $kinds; do
        printf '| %s | %s | %s | %.2f | %s | %s | %.2f |\n' "$kind" \
            "$(median <"$scratch/$kind-bmpfill-write")" "$(median <"$scratch/$kind-f3-write")" "$(median_ratio "$kind-bmpfill-write" "$kind-f3-write")" \
            "$(median <"$scratch/$kind-bmpfill-check")" "$(median <"$scratch/$kind-f3-check")" "$(median_ratio "$kind-bmpfill-check" "$kind-f3-check")"
    done
    echo
    echo "The device itself, \`dd bs=8M\` with direct I/O, medians in MiB/s: writing to the end of the flush (\`conv=fsync\`) $(median <"$scratch/dd-write"), without it $(median <"$scratch/dd-unflushed"), reading $(median <"$scratch/dd-check")."
}

lying_drives() {
    local units=() unit k mode tool bmp f3 keeps
    for kind in $kinds; do
        for mode in $modes; do units+=("bmpfill:$mode:$kind" "f3:$mode:$kind"); done
    done
    for ((round = 0; round < rounds; round++)); do
        echo "round $((round + 1)) of $rounds" >&2
        for ((k = 0; k < ${#units[@]}; k++)); do
            unit=${units[(k + round) % ${#units[@]}]}
            IFS=: read -r tool mode kind <<<"$unit"
            verdict "$mode" "$tool"
        done
    done
    echo "Measured $started with \`$asked\`, on $(machine): a drive advertising $advertised MiB ($((advertised * 1048576 / 1000000)) MB) that keeps $real MiB ($((real * 1048576 / 1000000)) MB; all of it when honest), served by lyingdrive and on a loop device attached with \`--direct-io=on\`, made afresh with its filesystem for each tool; exFAT, NTFS and FAT32 through exfat-fuse, ntfs-3g and fusefat. bmpfill: \`--fill --unique --sync --leave 0\` (reading back as it writes), and where it fills without finding the drive out, the volume mounted afresh and \`--verify\`; f3: \`f3write\`, \`sync\`, the volume mounted afresh, \`f3read\` (what it calls \"Data OK\" is the capacity it names). The clock runs from the first write to the verdict. Rounds: $rounds, the order turned each round. The load average (one minute) was $lowest_load to $highest_load while it ran. Sizes in MB, times in seconds, medians:"
    echo
    echo "| filesystem | drive | what it keeps | bmpfill's verdict | named | written before | seconds | f3's verdict | named | written before | seconds | bmpfill / f3, time |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    for kind in $kinds; do
        for mode in $modes; do
            bmp=lying-$kind-$mode-bmpfill f3=lying-$kind-$mode-f3
            keeps=$([ "$mode" = honest ] && echo "$advertised" || echo "$real")
            printf '| %s | %s | %s | %s | %s | %s | %.1f | %s | %s | %s | %.1f | %.2f |\n' "$kind" "$mode" \
                "$(awk -v m="$keeps" 'BEGIN { printf "%.0f", m * 1.048576 }')" \
                "$(verdicts_of "$bmp")" "$(column_of "$bmp" 4)" "$(column_of "$bmp" 3)" "$(column_of "$bmp" 1)" \
                "$(verdicts_of "$f3")" "$(column_of "$f3" 4)" "$(column_of "$f3" 3)" "$(column_of "$f3" 1)" \
                "$(paste <(cut -f1 "$scratch/$bmp") <(cut -f1 "$scratch/$f3") | awk '$2 > 0 { print $1 / $2 }' | median)"
        done
    done
}

started=$(date -u '+%Y-%m-%d %H:%M UTC')
if [ "$(id -u)" -ne 0 ]; then
    echo "bmpfill against f3 not measured: a loop device needs root" >&2
else
    mkdir "$mnt"
    if [ -n "$modes" ]; then
        lying_drives
    else
        honest_volumes
    fi
fi
[ -n "$modes" ] || compression_table
