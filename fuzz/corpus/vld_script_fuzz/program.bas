
Option Explicit

Const N As Long = 30
Const Title = "report"

Private runs As Long
Private primes() As Long

' sieve of Eratosthenes up to limit, into primes()
Private Sub Sieve(ByVal limit As Long)
  Dim flags() As Boolean
  Dim i As Long, j As Long, count As Long
  ReDim flags(limit)
  For i = 2 To limit
    flags(i) = True
  Next i
  For i = 2 To limit
    If flags(i) Then
      For j = i * i To limit Step i
        flags(j) = False
      Next j
    End If
  Next i
  ReDim primes(0)
  count = 0
  For i = 2 To limit
    If flags(i) Then
      ReDim Preserve primes(count)
      primes(count) = i
      count = count + 1
    End If
  Next
End Sub

Private Sub BubbleSort(arr() As Double)
  Dim i As Long, j As Long, t As Double, swapped As Boolean
  For i = UBound(arr) To LBound(arr) + 1 Step -1
    swapped = False
    For j = LBound(arr) To i - 1
      If arr(j) > arr(j + 1) Then
        t = arr(j): arr(j) = arr(j + 1): arr(j + 1) = t
        swapped = True
      End If
    Next j
    If Not swapped Then Exit For
  Next i
End Sub

Private Function Join(arr() As Double, ByVal sep As String) As String
  Dim i As Long, s As String
  For i = LBound(arr) To UBound(arr)
    If i > LBound(arr) Then s = s & sep
    s = s & arr(i)
  Next
  Join = s
End Function

Private Function Fib(ByVal k As Integer) As Long
  If k < 2 Then
    Fib = k
  Else
    Fib = Fib(k - 1) + Fib(k - 2)
  End If
End Function

Private Function Gcd(ByVal a As Long, ByVal b As Long) As Long
  Do While b <> 0
    Dim t As Long
    t = b
    b = a Mod b
    a = t
  Loop
  Gcd = a
End Function

Private Function Describe(ByVal v As Variant) As String
  Select Case v
    Case Is < 0
      Describe = "negative"
    Case 0
      Describe = "zero"
    Case 1 To 9
      Describe = "digit"
    Case 10, 20, 30
      Describe = "round"
    Case Else
      Describe = "other"
  End Select
End Function

Private Function SafeDivide(ByVal a As Double, ByVal b As Double) As String
  On Error GoTo failed
  SafeDivide = CStr(a / b)
  Exit Function
failed:
  SafeDivide = "error " & Err.Number & ": " & Err.Description
End Function

Private Function Caesar(ByVal s As String, ByVal shift As Integer) As String
  Dim i As Long, c As Integer, r As String
  For i = 1 To Len(s)
    c = Asc(Mid(s, i, 1))
    If c >= 97 And c <= 122 Then
      c = (c - 97 + shift) Mod 26 + 97
    ElseIf c >= 65 And c <= 90 Then
      c = (c - 65 + shift) Mod 26 + 65
    End If
    r = r & Chr(c)
  Next
  Caesar = r
End Function

Private Function Horner(coeffs() As Double, ByVal x As Double) As Double
  Dim i As Long, acc As Double
  For i = UBound(coeffs) To LBound(coeffs) Step -1
    acc = acc * x + coeffs(i)
  Next
  Horner = acc
End Function

Sub Main()
  Dim i As Long, line As String
  Dim data(5) As Double
  Dim coeffs(2) As Double

  runs = runs + 1
  Debug.Print UCase(Title) & " #" & runs

  Sieve N
  line = ""
  For i = 0 To UBound(primes)
    line = line & primes(i) & IIf2(i < UBound(primes), ",", "")
  Next
  Debug.Print "primes: " & line

  data(0) = 3.5: data(1) = -1: data(2) = 10
  data(3) = 0.25: data(4) = 7: data(5) = 2
  BubbleSort data
  Debug.Print "sorted: " & Join(data, " ")

  line = ""
  For i = 0 To 10
    line = line & Fib(CInt(i)) & " "
  Next
  Debug.Print "fib: " & Trim(line)

  Debug.Print "gcd: " & Gcd(1071, 462) & " " & Gcd(17, 5)

  line = ""
  Dim probe As Variant
  Dim kinds As String, vals(4) As Long
  vals(0) = -5: vals(1) = 0: vals(2) = 7: vals(3) = 20: vals(4) = 42
  For i = 0 To 4
    probe = vals(i)
    kinds = kinds & Describe(probe) & IIf2(i < 4, ",", "")
  Next
  Debug.Print "kinds: " & kinds

  Debug.Print "divide: " & SafeDivide(1, 4) & " / " & SafeDivide(1, 0)
  Debug.Print "caesar: " & Caesar("Hello, World", 3) & " -> " & Caesar(Caesar("Hello, World", 3), 23)

  coeffs(0) = 1: coeffs(1) = -3: coeffs(2) = 2
  Debug.Print "poly: " & Horner(coeffs, 0) & " " & Horner(coeffs, 1) & " " & Horner(coeffs, 2.5)

  Dim total As Double, f As Single
  For i = 1 To 1000
    total = total + 1 / i
  Next
  f = total
  Debug.Print "harmonic: " & Round(total, 6) & " single " & f

  Dim w As String
  w = Replace("the quick brown fox", " ", "_")
  Debug.Print "text: " & w & " " & Len(w) & " " & InStr(w, "brown") & " " & Left(w, 3) & Right(w, 3)

  VLD.Value = runs * 1.5
  Dim back() As Single, got As Long
  got = VLD.Fill(4, back)
  Debug.Print "object: " & VLD.Value & " " & got & " " & back(0) + back(3) & " " & VLD.Sum(back)
End Sub

Private Function IIf2(ByVal c As Boolean, ByVal a As String, ByVal b As String) As String
  If c Then IIf2 = a Else IIf2 = b
End Function
