contents of A.B.C
