Option Explicit
Dim counter As Long
Const K = 3 * 2

Function Sq(ByVal x As Double) As Double
  Sq = x * x
End Function

Sub Bump(ByRef n As Long)
  n = n + 1
End Sub

Sub Main()
  Dim i As Long, s As Double, t As String
  Dim a(5) As Single
  For i = 0 To 5
    a(i) = i * 0.5
  Next i
  s = 0
  For i = LBound(a) To UBound(a): s = s + a(i): Next
  Debug.Print "sum"; s
  Debug.Print Sq(3), K
  Bump counter
  Debug.Print "counter="; counter
  t = "a""b" & 5
  Debug.Print t, Len(t), Mid(t, 2, 2), UCase("abc"), InStr("hello", "l")
  If s > 5 Then Debug.Print "big" Else Debug.Print "small"
  Select Case i
    Case 1 To 3: Debug.Print "low"
    Case Is > 5: Debug.Print "high"
    Case Else: Debug.Print "else"
  End Select
  Dim d() As Double
  ReDim d(3)
  d(3) = 7
  ReDim Preserve d(5)
  Debug.Print UBound(d), d(3)
  On Error Resume Next
  i = 1 / 0
  Debug.Print "err"; Err.Number; Err.Description
  On Error GoTo H
  i = CInt(40000)
  Debug.Print "not here"
  Exit Sub
H:
  Debug.Print "handler"; Err.Number
  Resume Next
End Sub
