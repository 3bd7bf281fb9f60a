/* Counts lowercase vowels, capitals and other characters through a char pointer. This literal
   gives 6*10000 + 6*100 + 19. */
int main()
{
	char *s;
	int vowels, others, upper;
	vowels = others = upper = 0;
	for (s = "Programming In A Small C Subset"; *s; s++) {
		if (*s == 'a' || *s == 'e' || *s == 'i' || *s == 'o' || *s == 'u') vowels++;
		else if (*s >= 'A' && *s <= 'Z') upper++;
		else others++;
	}
	return vowels * 10000 + upper * 100 + others;
}
