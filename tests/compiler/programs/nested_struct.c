/* Nested struct members through . and ->. area is 10*6 = 60, so main adds sizeof(struct rect) and
   'r' to 60000. */
struct point { int x; int y; };
struct rect { struct point a; struct point b; char name[4]; };
int area(r) struct rect *r; { return (r->b.x - r->a.x) * (r->b.y - r->a.y); }
int main()
{
	struct rect r;
	r.a.x = 2; r.a.y = 3; r.b.x = 12; r.b.y = 9;
	r.name[0] = 'r';
	return area(&r) * 1000 + sizeof(struct rect) + r.name[0];
}
