#!/usr/bin/perl
# Sends one tracked page through an SNPP server with Perl's Net::SNPP (RFC 1861 level 3), and
# asks for its status until it is settled, as a site's script would.
#
#   perl snpp_two_way.pl PORT [--command LINE]... --pager ID [--pager ID]... --message TEXT
#                        [--wait SECONDS]
#   perl snpp_two_way.pl PORT --status TAG PASSCODE [--wait SECONDS]
#
# The first form sends 2WAY (two_way), then each --command LINE as it is (Net::Cmd's command),
# then the page (pager_id, content) and SEND (send_two_way); the second only asks for a page sent
# before. Either way it then asks MSTAtus (message_status) every tenth of a second until the
# answer is no longer 960 or SECONDS (default 20) have passed. The text is taken as bytes.
#
# Prints one line for each answer it got, the code first:
#   2WAY: <code> <text>
#   COMMAND <line>: <code> <text>
#   SEND: <code> <message tag> <pass code> <text>
#   STATUS: <code> <message tag> <time><offset> <text>   (only when it differs from the one before)
# Exits 0 when the page was delivered (880), 3 when the server gave up on it (780), 4 when it was
# still queued (960) at the end of the wait, and 1 on any other answer or failure (the reason on
# standard error).
use strict;
use warnings;
use Net::SNPP;
use Time::HiRes qw(sleep time);

my $usage = "usage: snpp_two_way.pl PORT [--command LINE]... --pager ID... --message TEXT "
  . "[--wait SECONDS]\n       snpp_two_way.pl PORT --status TAG PASSCODE [--wait SECONDS]\n";
my $port = shift @ARGV or die $usage;
my (@pagers, @commands, $message, $tag, $passCode);
my $wait = 20;
while (@ARGV) {
  my $option = shift @ARGV;
  if ($option eq '--pager') { push @pagers, shift @ARGV; }
  elsif ($option eq '--message') { $message = shift @ARGV; }
  elsif ($option eq '--command') { push @commands, shift @ARGV; }
  elsif ($option eq '--wait') { $wait = shift @ARGV; }
  elsif ($option eq '--status') { $tag = shift @ARGV; $passCode = shift @ARGV; }
  else { die "snpp_two_way.pl: unknown option $option\n$usage"; }
}
die $usage unless defined $tag ? defined $passCode : (@pagers && defined $message);

my $snpp = Net::SNPP->new('127.0.0.1', Port => $port, Timeout => 20)
  or die "snpp_two_way.pl: no SNPP greeting from port $port\n";

sub Answer {
  my $text = $snpp->message // '';
  $text =~ s/\s+$//;
  return $snpp->code . ' ' . $text;
}

sub Fail {
  my ($what) = @_;
  print STDERR "snpp_two_way.pl: $what: ", Answer(), "\n";
  exit 1;
}

if (!defined $tag) {
  my $twoWay = $snpp->two_way();
  print '2WAY: ', Answer(), "\n";
  Fail('2WAY') unless $twoWay;
  foreach my $line (@commands) {
    $snpp->command(split(' ', $line))->response();
    print "COMMAND $line: ", Answer(), "\n";
  }
  foreach my $pager (@pagers) { $snpp->pager_id($pager) or Fail("PAGE $pager"); }
  $snpp->content($message) or Fail('MESS');
  my @sent = $snpp->send_two_way();
  Fail('SEND') unless $snpp->code == 960 && defined $sent[1];
  ($tag, $passCode) = @sent[0, 1];
  print "SEND: ", $snpp->code, " $tag $passCode $sent[2]\n";
}

my $deadline = time + $wait;
my ($code, $last) = (0, '');
while (1) {
  my @status = $snpp->message_status($tag, $passCode);
  $code = $status[4] // 0;
  Fail('MSTA') unless defined $status[3];
  my $line = "$code $status[0] $status[1]$status[2] $status[3]";
  print "STATUS: $line\n" if $line ne $last;
  $last = $line;
  last if $code != 960 || time >= $deadline;
  sleep 0.1;
}
$snpp->quit;
exit 0 if $code == 880;
exit 3 if $code == 780;
exit 4 if $code == 960;
exit 1;
