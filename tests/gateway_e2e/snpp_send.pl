#!/usr/bin/perl
# Sends one page through an SNPP server with Perl's Net::SNPP, as a site's script would.
#
#   perl snpp_send.pl PORT --pager ID [--pager ID]... (--message TEXT | --data LINE...)
#                     [--hold SECONDS]
#
# --message sends MESS (through Net::SNPP's send), --data sends the lines with DATA (Net::Cmd
# doubles a leading dot); --hold SECONDS holds the page until now plus SECONDS (negative: a time
# already past), through Net::SNPP's HOLD. The texts are taken as bytes and sent as they are.
# Prints the server's answer to SEND ("250 ...") and exits 0 when the page was accepted;
# otherwise prints the last answer on standard error and exits 1.
use strict;
use warnings;
use Net::SNPP;

my $port = shift @ARGV or die "usage: snpp_send.pl PORT --pager ID ... (--message TEXT | --data LINE...)\n";
my (@pagers, $message, @data, $hold);
while (@ARGV) {
  my $option = shift @ARGV;
  if ($option eq '--pager') { push @pagers, shift @ARGV; }
  elsif ($option eq '--message') { $message = shift @ARGV; }
  elsif ($option eq '--hold') { $hold = time + shift @ARGV; }
  elsif ($option eq '--data') { @data = @ARGV; @ARGV = (); }
  else { die "snpp_send.pl: unknown option $option\n"; }
}

my $snpp = Net::SNPP->new('127.0.0.1', Port => $port, Timeout => 20)
  or die "snpp_send.pl: no SNPP greeting from port $port\n";

sub Fail {
  my ($what) = @_;
  print STDERR "snpp_send.pl: $what: ", $snpp->code, ' ', $snpp->message;
  exit 1;
}

my $sent;
if (@data) {
  foreach my $pager (@pagers) { $snpp->pager_id($pager) or Fail("PAGE $pager"); }
  $snpp->data(join("\n", @data) . "\n") or Fail('DATA');
  $snpp->hold($hold) or Fail('HOLD') if defined $hold;
  $sent = $snpp->send();
} else {
  my %page = (Pager => \@pagers, Message => $message);
  $page{Hold} = $hold if defined $hold;
  $sent = $snpp->send(%page);
}
Fail('SEND') unless $sent;
print $snpp->code, ' ', $snpp->message;
$snpp->quit;
exit 0;
