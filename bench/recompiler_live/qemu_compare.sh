#!/usr/bin/env bash
# Speed of live-recompiled code against qemu-mips on a mix of the recompiler's kernels: integer loops,
# memory copies, floats and calls (tests/recompiler/kernels/kernels_speed.c and k_fib_rec), -O2 build.
#
#   bench/recompiler_live/qemu_compare.sh RELEASE_BUILD KERNEL_DIR
#
# RELEASE_BUILD holds tools/mipsrun/mipsrun (a Release build); KERNEL_DIR holds kernels-O2.elf and
# kernels-O2-linux.elf (tests/recompiler/kernels of any build). Each kernel runs with a heavy and a
# light argument, best of five; the difference removes start-up (console memory, translation, qemu's
# own start), so the ratio compares the code itself. The heavy arguments give each category about the
# same live time, so the mix total weighs them alike; the geometric mean of the category ratios is
# printed too, as it does not depend on that weighting.
set -euo pipefail
build="$1"
kernels="$2"
mipsrun="$build/tools/mipsrun/mipsrun"
for file in "$mipsrun" "$kernels/kernels-O2.elf" "$kernels/kernels-O2-linux.elf"; do
    if [ ! -e "$file" ]; then
        echo "qemu_compare: missing $file" >&2
        exit 1
    fi
done
command -v qemu-mips > /dev/null || { echo "qemu_compare: qemu-mips not installed" >&2; exit 1; }

best_of_five() {
    local best=999
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s.%N)
        best=$(awk -v a="$best" -v b="$(awk -v s="$start" -v e="$end" 'BEGIN{print e-s}')" 'BEGIN{print (b<a)?b:a}')
    done
    echo "$best"
}

# Both sides must compute the same thing, or the timing means nothing.
check_same() {
    local live qemu
    live=$("$mipsrun" "$kernels/kernels-O2.elf" "$@" --live 2> /dev/null | head -n 1)
    qemu=$(qemu-mips "$kernels/kernels-O2-linux.elf" "$@" | head -n 1)
    if [ "$live" != "$qemu" ]; then
        echo "qemu_compare: $* gives '$live' live but '$qemu' under qemu" >&2
        exit 1
    fi
}

declare -A cat_live cat_qemu
categories=()
total_live=0
total_qemu=0
while read -r category name heavy light; do
    heavy=${heavy//_/ }
    light=${light//_/ }
    # shellcheck disable=SC2086
    check_same "$name" $light
    # shellcheck disable=SC2086
    live_h=$(best_of_five "$mipsrun" "$kernels/kernels-O2.elf" "$name" $heavy --live)
    # shellcheck disable=SC2086
    live_l=$(best_of_five "$mipsrun" "$kernels/kernels-O2.elf" "$name" $light --live)
    # shellcheck disable=SC2086
    qemu_h=$(best_of_five qemu-mips "$kernels/kernels-O2-linux.elf" "$name" $heavy)
    # shellcheck disable=SC2086
    qemu_l=$(best_of_five qemu-mips "$kernels/kernels-O2-linux.elf" "$name" $light)
    live=$(awk -v h="$live_h" -v l="$live_l" 'BEGIN{print h-l}')
    qemu=$(awk -v h="$qemu_h" -v l="$qemu_l" 'BEGIN{print h-l}')
    awk -v c="$category" -v n="$name $heavy" -v l="$live" -v q="$qemu" \
        'BEGIN{printf "%-7s %-26s live %7.3f s  qemu %7.3f s  live is %.1fx faster\n", c, n, l, q, q/l}'
    if [ -z "${cat_live[$category]+set}" ]; then
        categories+=("$category")
        cat_live[$category]=0
        cat_qemu[$category]=0
    fi
    cat_live[$category]=$(awk -v a="${cat_live[$category]}" -v b="$live" 'BEGIN{print a+b}')
    cat_qemu[$category]=$(awk -v a="${cat_qemu[$category]}" -v b="$qemu" 'BEGIN{print a+b}')
    total_live=$(awk -v a="$total_live" -v b="$live" 'BEGIN{print a+b}')
    total_qemu=$(awk -v a="$total_qemu" -v b="$qemu" 'BEGIN{print a+b}')
done <<'CASES'
integer k_speed_hash 20000000_1 1000_1
memory  k_speed_copy 100000_1 10_1
float   k_speed_float 5000000_1 1000_1
calls   k_speed_calls 1000000_1 100_1
calls   k_fib_rec 37 10
CASES
awk -v l="$total_live" -v q="$total_qemu" 'BEGIN{printf "mix: live %.3f s, qemu %.3f s, live is %.1fx faster\n", l, q, q/l}'
ratios=""
for category in "${categories[@]}"; do
    ratios+="${cat_qemu[$category]}/${cat_live[$category]} "
done
echo "$ratios" | awk '{s = 0; for (i = 1; i <= NF; ++i) {split($i, r, "/"); s += log(r[1] / r[2])}
    printf "mix: geometric mean of the %d category ratios: live is %.1fx faster\n", NF, exp(s / NF)}'
