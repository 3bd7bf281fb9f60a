/* Squares a 4x4 int matrix by two-dimensional indexing in three nested loops, then hashes the
   product. */
int m[4][4], t[4][4];
int main()
{
	int i, j, k, s;
	for (i = 0; i < 4; i++) for (j = 0; j < 4; j++) m[i][j] = i * 4 + j - 5;
	for (i = 0; i < 4; i++) for (j = 0; j < 4; j++) { t[i][j] = 0; for (k = 0; k < 4; k++) t[i][j] += m[i][k] * m[k][j]; }
	s = 0;
	for (i = 0; i < 4; i++) for (j = 0; j < 4; j++) s = s * 3 + t[i][j];
	return s;
}
