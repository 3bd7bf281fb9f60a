/*
 * Compiler seed that exercises #trap, an #asm block, token pasting and an empty-bodied loop.
 */
#trap int first();
#asm
anything
#endasm
#define CALL(n) func##n()
int func7() { return 7; }
int main() { int i; for (i = 0; i < 3; i++) ; return CALL(7) + first(); }
