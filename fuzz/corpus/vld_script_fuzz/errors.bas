Function F(ByRef x, Optional ByVal y As Integer = 2) As Double
  Static k As Long
  k = k + 1
  On Error GoTo h
  F = x / y + k
  x = x & "!"
  Exit Function
h:
  F = -1
  Resume Next
End Function

Sub Main()
  Dim t, arr(3) As Double, i As Integer
  t = 1
  For i = 0 To 3: arr(i) = F(t, i): Next
  ReDim d(2 To 5) As Long
  d(5) = &HFF + 1E2
  Debug.Print t; arr(0), Sqr(2) ^ 2 \ 1, Replace("aaa", "a", "bb", 2, 1)
End Sub
