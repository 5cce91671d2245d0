// Brenvik's two position exports are nothing but jumps into Tessary's
// ordinals 1 and 3 (imported by ordinal, so Brenvik does not load without
// them): arguments, stack and result pass through untouched.
asm(".text\n"
    ".globl _Zorbel_GetSinglePointPositionFromQuentor\n"
    "_Zorbel_GetSinglePointPositionFromQuentor:\n"
    "    jmp *__imp__Quentor_GetSinglePointPosition\n"
    ".globl _Zorbel_GetMulPointPositionFromQuentor_JP\n"
    "_Zorbel_GetMulPointPositionFromQuentor_JP:\n"
    "    jmp *__imp__Quentor_GetMulPointPosition_JP\n");
