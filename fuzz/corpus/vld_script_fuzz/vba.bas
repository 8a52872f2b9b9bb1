Option Compare Text
Option Base 1
Dim g(2, 3) As Byte
Function Pick(ByVal k As Integer) As Variant
  Pick = Choose(k, "a", 2, 3.5)
End Function
Sub Main()
  Dim i As Integer, l As Long, b As Byte, x, s As String, p
  On Error Resume Next
  i = 32767: i = i + 1
  b = 200: b = b + b
  l = 2147483647: l = l + 1
  x = 3E+09 And 1
  ReDim m(1 To 2, 0 To 3, 2) As Long
  m(2, 3, 2) = Len(l) * 10
  ReDim Preserve m(1 To 2, 0 To 3, 4)
  For Each x In m
    s = s & x
  Next x
  p = Split("a,B,c", "b", -1, 1)
  s = Join(p, "|") & Hex(-1) & Oct(8) & StrReverse("ab") & Space(2) & String(2, "z")
  s = s & InStrRev(s, "A") & StrComp("a", "A") & Replace(s, "Z", "y", 1, -1, 1)
  If ("abc" = "ABC") And IsNumeric("1e3") And Not IsArray(s) Then x = TypeName(m) & VarType(b)
  x = IIf(x > 1, Pick(2), Switch(False, 1, True, LTrim(RTrim(" q "))))
  x = Format(2.5, "0") & Format(0.125, "0.00") & UBound(g, 2) & LBound(m, 3)
  Debug.Print s; x; Err.Number
End Sub
