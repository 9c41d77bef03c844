# Test runner for the launcher's generated PowerShell scripts (run by powershell_scripts_test.cpp with real
# PowerShell 7). For every NAME.ps1 in the folder given:
#   NAME.parse  the parser's errors, one per line (empty: none)
#   NAME.mask   the value of the single-quoted literal assigned to $mask
# and when NAME.run.ps1 exists (the script behind the test's stand-ins), runs it in its own scope:
#   NAME.out    what it printed, lines joined by LF
param([Parameter(Mandatory)] [string] $Folder)
$ErrorActionPreference = 'Stop'
$utf8 = New-Object System.Text.UTF8Encoding $false

foreach ($script in @(Get-ChildItem -LiteralPath $Folder -Filter '*.ps1' | Where-Object { $_.Name -notlike '*.run.ps1' })) {
  $base = $script.FullName.Substring(0, $script.FullName.Length - 4)
  $tokens = $null
  $errors = $null
  $ast = [System.Management.Automation.Language.Parser]::ParseFile($script.FullName, [ref] $tokens, [ref] $errors)
  [System.IO.File]::WriteAllText("$base.parse", (@($errors | ForEach-Object { $_.Message }) -join "`n"), $utf8)

  $masks = @($ast.FindAll({
        param($node)
        $node -is [System.Management.Automation.Language.AssignmentStatementAst] -and
        $node.Left.Extent.Text -eq '$mask'
      }, $true))
  $value = ''
  if ($masks.Count -eq 1) {
    $right = $masks[0].Right.Expression
    if ($right -is [System.Management.Automation.Language.StringConstantExpressionAst] -and
        $right.StringConstantType -eq 'SingleQuoted') { $value = $right.Value }
  }
  [System.IO.File]::WriteAllText("$base.mask", $value, $utf8)

  if (Test-Path -LiteralPath "$base.run.ps1") {
    $printed = @(& "$base.run.ps1")
    [System.IO.File]::WriteAllText("$base.out", ($printed -join "`n"), $utf8)
  }
}
