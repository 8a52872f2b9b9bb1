Dim n As Long
Sub Main()
  Dim a() As Single, v, s As String
  On Error Resume Next
  n = n + 1
  v = VLD.Echo(3, 4.5!, "x")
  VLD.Refuse 1
  s = Err.Description & Err.Number
  a = NUV.Pop()
  NUV.Arr 1, a
  Select Case n
    Case 1 To 2: s = s & Mid("abc", n, 1)
    Case Else: Err.Raise 5
  End Select
  Do While n < 100
    n = n * 2
  Loop
End Sub
