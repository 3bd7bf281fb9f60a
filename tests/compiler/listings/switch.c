/* Switch listing: grouped cases, a default before the last case, and a case 7 that breaks out so
   that 70 is returned. */
int classify(int x)
{
	switch (x) {
	case 1:
	case 2: return 10;
	default: return 0;
	case 7: break;
	}
	return 70;
}
int main() { return classify(7); }
