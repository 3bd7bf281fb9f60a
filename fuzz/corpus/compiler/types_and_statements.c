/* Compiler seed that mixes struct globals, a float, old-style parameters, switch, casts and
   adjacent string literals. */
struct s { char a; long b; } v;
float f = 1.5;
int f2(x) int x; { switch (x) { case 1: return 2; default: break; } return (int)(f * x) + v.b; }
int main() { char *s; s = "ab" "cd"; while (*s) s++; return f2(3); }
