Option Explicit
Private Const Scale As Single = 2.5!
Private hits As Integer

Private Function Pick(ByVal k As Variant, Optional ByVal dflt As String = "none") As String
  Static seen As Long
  seen = seen + 1
  Select Case k
    Case 1, 3 To 5: Pick = "low" & seen
    Case Is > 100: Pick = Format(k, "#,##0.00")
    Case "x": Pick = UCase$(k)
    Case Else: Pick = dflt
  End Select
End Function

Sub Main()
  Dim i As Long, v, s As String, w() As Double
  With VLD
    .Value = Scale * 2
    v = .Echo(.Value)
  End With
  ReDim w(1 To 4)
  For i = LBound(w) To UBound(w) Step 1
    w(i) = i ^ 2 / 3
    If w(i) > 2 Then Exit For Else hits = hits + 1
  Next i
  While i > 0: i = i - 1: Wend
  s = Pick(4) & Pick(1234.5) & Pick("x") & Pick(Empty) & Trim(Str(hits)) & _
      Left(Replace("a.b.c", ".", "-"), 3) & Chr(Asc("A") + 1) & CStr(Int(-1.5)) & Hex_(7)
  Debug.Print s; Len(s), Round(Atn(1) * 4, 4), Sgn(-3) Mod 2, Not True Or False Xor True
End Sub

Private Function Hex_(ByVal n As Long) As String
  Hex_ = Mid("0123456789ABCDEF", (n And 15) + 1, 1)
End Function
