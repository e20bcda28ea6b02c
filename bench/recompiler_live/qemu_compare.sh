#!/usr/bin/env bash
# Speed of live-recompiled code against qemu-mips on the recompiler's kernels.
#
#   bench/recompiler_live/qemu_compare.sh RELEASE_BUILD KERNEL_DIR
#
# RELEASE_BUILD holds tools/mipsrun/mipsrun (a Release build); KERNEL_DIR holds kernels-O2.elf and
# kernels-O2-linux.elf (tests/recompiler/kernels of any build). Each kernel runs with a heavy and a
# light argument, best of five; the difference removes start-up (console memory, translation, qemu's
# own start), so the ratio compares the code itself.
set -euo pipefail
build="$1"
kernels="$2"
mipsrun="$build/tools/mipsrun/mipsrun"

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

total_live=0
total_qemu=0
while read -r name heavy light; do
    heavy=${heavy//_/ }
    light=${light//_/ }
    live_h=$(best_of_five "$mipsrun" "$kernels/kernels-O2.elf" "$name" $heavy --live)
    live_l=$(best_of_five "$mipsrun" "$kernels/kernels-O2.elf" "$name" $light --live)
    qemu_h=$(best_of_five qemu-mips "$kernels/kernels-O2-linux.elf" "$name" $heavy)
    qemu_l=$(best_of_five qemu-mips "$kernels/kernels-O2-linux.elf" "$name" $light)
    live=$(awk -v h="$live_h" -v l="$live_l" 'BEGIN{print h-l}')
    qemu=$(awk -v h="$qemu_h" -v l="$qemu_l" 'BEGIN{print h-l}')
    awk -v n="$name $heavy" -v l="$live" -v q="$qemu" 'BEGIN{printf "%-22s live %7.3f s  qemu %7.3f s  live is %.1fx faster\n", n, l, q, q/l}'
    total_live=$(awk -v a="$total_live" -v b="$live" 'BEGIN{print a+b}')
    total_qemu=$(awk -v a="$total_qemu" -v b="$qemu" 'BEGIN{print a+b}')
done <<'CASES'
k_fib_rec 38 10
k_hanoi 25 3
k_ackermann 3_9 1_1
CASES
awk -v l="$total_live" -v q="$total_qemu" 'BEGIN{printf "mix: live %.3f s, qemu %.3f s, live is %.1fx faster\n", l, q, q/l}'
